# The pages: web/ is bundled by esbuild and compiled into tumbleden_core as the asset table.
find_program(NODE_EXECUTABLE node REQUIRED)
find_program(NPM_EXECUTABLE npm REQUIRED)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)

set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(ASSETS_DATA ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
# The pages show the program's own icons too, the pet page the pets' pixel art the program reads, and
# the manager the change log.
file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${WEB_DIR}/src/* ${WEB_DIR}/*.html ${CMAKE_SOURCE_DIR}/icons/*.png
     ${CMAKE_SOURCE_DIR}/resources/pet_art.json ${CMAKE_SOURCE_DIR}/CHANGELOG.md)

add_custom_command(
  OUTPUT ${ASSETS_DATA}
  # npm rewrites node_modules/.package-lock.json on every install: older than the lock file means stale.
  COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || '${NPM_EXECUTABLE}' ci --no-audit --no-fund --loglevel=error"
  # The URL dialog shows an address of the pet website as its example.
  COMMAND ${CMAKE_COMMAND} -E env TUMBLEDEN_PET_SITE_ORIGIN=${TUMBLEDEN_PET_SITE_ORIGIN} ${NODE_EXECUTABLE} build.mjs ${WEB_DIST}
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs ${WEB_DIST} ${ASSETS_DATA}
  DEPENDS ${WEB_SOURCES} ${WEB_DIR}/build.mjs ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
          ${CMAKE_SOURCE_DIR}/tools/gen_assets.mjs
  WORKING_DIRECTORY ${WEB_DIR}
  COMMENT "Building the pages and the asset table"
  VERBATIM)

target_sources(tumbleden_core PRIVATE ${ASSETS_DATA})
target_link_libraries(tumbleden_core PRIVATE PkgConfig::BROTLIDEC)
