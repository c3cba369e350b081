# The test build instruments every target, libraries included, so that a fault
# inside a deliverable is reported where it happens. ThreadSanitizer needs a
# build of its own; tests meant for it carry the ctest label "tsan". The fuzz
# build (clang) adds libFuzzer's coverage to the same checks.
if(QEL_SANITIZE AND QEL_SANITIZE_THREAD)
  message(FATAL_ERROR "QEL_SANITIZE and QEL_SANITIZE_THREAD need separate builds")
endif()
if(QEL_FUZZ)
  set(QEL_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(QEL_SANITIZE)
  set(QEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(QEL_SANITIZE_THREAD)
  set(QEL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(QEL_SANITIZER_FLAGS)
  add_compile_options(${QEL_SANITIZER_FLAGS})
  add_link_options(${QEL_SANITIZER_FLAGS})
endif()
