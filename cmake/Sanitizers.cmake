# The test build instruments every target, libraries included, so that a fault
# inside a deliverable is reported where it happens.
if(QEL_SANITIZE)
  set(QEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QEL_SANITIZER_FLAGS})
  add_link_options(${QEL_SANITIZER_FLAGS})
endif()
