# qel_exports(<target> <version-script>)
#   A deliverable exports exactly the names its version script lists; static
#   archives linked into it (MuPDF above all) keep their symbols to themselves,
#   so two document cores can share one process.
function(qel_exports target script)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${script} -Wl,--exclude-libs,ALL)
  if(NOT QEL_SANITIZER_FLAGS)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
