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

# qel_public_headers(<target> [ALSO <target>...] [C <header>...] [CXX <header>...])
#   The headers installed beside a deliverable, named from the calling folder:
#   C headers (C and C++ hosts include them) and C++ headers. They include
#   each other by bare name, as in one installed include folder; their folders
#   are the public include folders of the deliverable and of the targets
#   named after ALSO (the objects it is made of, its static twin for tests).
#   The headers tests compile each header on its own out of such a folder.
function(qel_public_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALSO;C;CXX")
  set(folders)
  foreach(language C CXX)
    foreach(header IN LISTS arg_${language})
      cmake_path(ABSOLUTE_PATH header NORMALIZE)
      cmake_path(GET header PARENT_PATH folder)
      list(APPEND folders ${folder})
      set_property(TARGET ${target} APPEND PROPERTY QEL_PUBLIC_HEADERS ${language} ${header})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(user IN ITEMS ${target} ${arg_ALSO})
    target_include_directories(${user} PUBLIC ${folders})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QEL_PUBLIC_HEADER_TARGETS ${target})
endfunction()
