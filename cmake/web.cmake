# The web build (emcmake): the same program compiled to WebAssembly inside
# one HTML page, gradlow.html, that runs it on files the user picks. The
# page loads nothing from anywhere, so it works opened from disk as well as
# from a web server; each run gets a fresh instance of the program.
set(gradlow_web ${PROJECT_SOURCE_DIR}/web)
set_target_properties(gradlow PROPERTIES SUFFIX .html)
target_link_options(gradlow PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createGradlow -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sEXPORTED_RUNTIME_METHODS=callMain,FS -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
  # The program and its runtime inside the page; emscripten 3.1.6 fails
  # when it minifies the page itself.
  -sSINGLE_FILE=1 -sMINIFY_HTML=0
  --shell-file ${gradlow_web}/page.html --post-js ${gradlow_web}/runtime.js)
set_property(TARGET gradlow APPEND PROPERTY LINK_DEPENDS
             ${gradlow_web}/page.html ${gradlow_web}/runtime.js)
# emcc's tools find their node modules in Debian's folder only when the
# node that runs them is Debian's own.
if(EXISTS /usr/share/nodejs/acorn)
  set(node_path /usr/share/nodejs)
  if(DEFINED ENV{NODE_PATH})
    string(APPEND node_path ":$ENV{NODE_PATH}")
  endif()
  set_target_properties(gradlow PROPERTIES
                        CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;NODE_PATH=${node_path}")
endif()
