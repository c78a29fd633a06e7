# ctest's tools.install: cmake --install into a fresh prefix, then the installed
# programs run from another folder and their man pages render.
#   cmake -DBUILD=<build folder> -DSOURCE=<source folder> -DPREFIX=<scratch> -P install_test.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}/usr
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${error}")
endif()

set(programs maxrnn maxrnn-plan maxrnn-report maxrnn-import maxrnn-gen)
foreach(program IN LISTS programs)
  foreach(file bin/${program} share/man/man1/${program}.1)
    if(NOT EXISTS ${PREFIX}/usr/${file})
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
endforeach()
foreach(file share/maxrnn/map/page.html share/maxrnn/qgis/maxrnn_qgis/metadata.txt
             share/doc/maxrnn/README.md)
  if(NOT EXISTS ${PREFIX}/usr/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed program needs nothing of the build or source folder.
file(MAKE_DIRECTORY ${PREFIX}/run)
file(COPY ${SOURCE}/examples/uniform/ DESTINATION ${PREFIX}/run)
execute_process(COMMAND ${PREFIX}/usr/bin/maxrnn WORKING_DIRECTORY ${PREFIX}/run
                RESULT_VARIABLE status OUTPUT_VARIABLE installed ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR NOT installed MATCHES "Rank 1")
  message(FATAL_ERROR "the installed maxrnn failed (${status}): ${error}")
endif()
execute_process(COMMAND ${PREFIX}/usr/bin/maxrnn-plan --objects objects.txt --sites sites.txt
                        --json plan.json
                WORKING_DIRECTORY ${PREFIX}/run RESULT_VARIABLE status ERROR_VARIABLE error
                OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS ${PREFIX}/run/plan.json)
  message(FATAL_ERROR "the installed maxrnn-plan failed (${status}): ${error}")
endif()

find_program(groff groff)
if(groff)
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${groff} -man -Tutf8 -ww -z ${PREFIX}/usr/share/man/man1/${program}.1
                    RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR warnings)
      message(FATAL_ERROR "${program}.1 does not render cleanly: ${warnings}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${PREFIX})
