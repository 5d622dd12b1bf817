# The browser client's eight files, as the program embeds them.
#
# Contract with the embedding step of src/web:
#   KELVORA_CLIENT_FILES  the eight files, each an absolute path whose file
#                         name is the name it is served under;
#   kelvora_client        the target that brings the generated ones up to
#                         date (depend on it before reading them).
# All eight are written by client/build.js into ${KELVORA_CLIENT_BUILD_DIR},
# never into the source tree: kelvora.js joins the client's scripts (the
# .js files under client/ in the order build.js lists), third_party.js,
# composed.js and favicon.ico are built from node_modules and those scripts,
# and the page, the style sheets and hilitra.js are copied as they are, so
# that the folder serves the whole client with -d.
find_program(KELVORA_NODE node REQUIRED)

set(KELVORA_CLIENT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/client)
set(KELVORA_CLIENT_BUILD_DIR ${PROJECT_BINARY_DIR}/client)

file(GLOB_RECURSE kelvora_client_sources CONFIGURE_DEPENDS
  ${KELVORA_CLIENT_SOURCE_DIR}/*.js
  ${KELVORA_CLIENT_SOURCE_DIR}/*.html
  ${KELVORA_CLIENT_SOURCE_DIR}/*.css)
set(kelvora_client_generated "")
foreach(name base_page.html kelvora.js composed.js hilitra.js kelvora.css
    syntax-highlight.css third_party.js favicon.ico)
  list(APPEND kelvora_client_generated ${KELVORA_CLIENT_BUILD_DIR}/${name})
endforeach()

# npm ci rewrites node_modules/.package-lock.json, so a changed lock file
# or a fresh install rebuilds the libraries.
add_custom_command(
  OUTPUT ${kelvora_client_generated}
  COMMAND ${KELVORA_NODE} ${KELVORA_CLIENT_SOURCE_DIR}/build.js ${KELVORA_CLIENT_BUILD_DIR}
  DEPENDS
    ${kelvora_client_sources}
    ${PROJECT_SOURCE_DIR}/package-lock.json
    ${PROJECT_SOURCE_DIR}/node_modules/.package-lock.json
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the browser client: its joined and minified scripts and libraries"
  VERBATIM)
add_custom_target(kelvora_client ALL DEPENDS ${kelvora_client_generated})

set(KELVORA_CLIENT_FILES ${kelvora_client_generated})
