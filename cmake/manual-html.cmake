# Run by CPack before it packs the Windows zip: the manual as one web page,
# gradlow-manual.html, beside gradlow.exe, made from gradlow.md by Debian's
# python3-markdown (its tables and heading anchors; cmark has no anchors).
# The Python to run it: the first python3 on the PATH that has the module,
# else Debian's own.
find_program(path_python3 python3)
set(python "")
foreach(candidate ${path_python3} /usr/bin/python3)
  execute_process(COMMAND ${candidate} -c "import markdown" RESULT_VARIABLE failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT failed)
    set(python ${candidate})
    break()
  endif()
endforeach()
if(NOT python)
  message(FATAL_ERROR "The zip's manual needs Python-Markdown: apt-get install python3-markdown")
endif()
execute_process(COMMAND ${python} ${CPACK_GRADLOW_SOURCE_DIR}/cmake/manual_html.py
                        ${CPACK_GRADLOW_MANUAL}
                        ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/gradlow-manual.html
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Making gradlow-manual.html from ${CPACK_GRADLOW_MANUAL} failed")
endif()
