# The browser client's eight files, as the program embeds them.
#
# Contract with the embedding step of src/web:
#   KELVORA_CLIENT_FILES  the eight files, each an absolute path whose file
#                         name is the name it is served under;
#   kelvora_client        the target that brings the generated ones up to
#                         date (depend on it before reading them).
# Five are written by hand in client/; third_party.js, composed.js and
# favicon.ico are built from node_modules by client/build.js into
# ${KELVORA_CLIENT_BUILD_DIR}, never into the source tree.
find_program(KELVORA_NODE node REQUIRED)

set(KELVORA_CLIENT_SOURCE_DIR ${PROJECT_SOURCE_DIR}/client)
set(KELVORA_CLIENT_BUILD_DIR ${PROJECT_BINARY_DIR}/client)

set(kelvora_client_written
  ${KELVORA_CLIENT_SOURCE_DIR}/base_page.html
  ${KELVORA_CLIENT_SOURCE_DIR}/kelvora.css
  ${KELVORA_CLIENT_SOURCE_DIR}/syntax-highlight.css
  ${KELVORA_CLIENT_SOURCE_DIR}/kelvora.js
  ${KELVORA_CLIENT_SOURCE_DIR}/hilitra.js)
set(kelvora_client_generated
  ${KELVORA_CLIENT_BUILD_DIR}/third_party.js
  ${KELVORA_CLIENT_BUILD_DIR}/composed.js
  ${KELVORA_CLIENT_BUILD_DIR}/favicon.ico)

# npm ci rewrites node_modules/.package-lock.json, so a changed lock file
# or a fresh install rebuilds the libraries.
add_custom_command(
  OUTPUT ${kelvora_client_generated}
  COMMAND ${KELVORA_NODE} ${KELVORA_CLIENT_SOURCE_DIR}/build.js ${KELVORA_CLIENT_BUILD_DIR}
  DEPENDS
    ${KELVORA_CLIENT_SOURCE_DIR}/build.js
    ${kelvora_client_written}
    ${PROJECT_SOURCE_DIR}/package-lock.json
    ${PROJECT_SOURCE_DIR}/node_modules/.package-lock.json
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the browser client's libraries and minified script"
  VERBATIM)
add_custom_target(kelvora_client ALL DEPENDS ${kelvora_client_generated})

set(KELVORA_CLIENT_FILES ${kelvora_client_written} ${kelvora_client_generated})
