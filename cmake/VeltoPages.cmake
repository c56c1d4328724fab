# The pages the app ships and serves itself under velto-page://. Every page lives in its own
# folder of resources/web; one lock pins the packages of all of them (`npm ci` once per lock
# change, into the build folder; nothing is fetched when the app runs).
set(VELTO_PAGES_SOURCE ${PROJECT_SOURCE_DIR}/resources/web)
set(VELTO_PAGES_OUT ${PROJECT_BINARY_DIR}/pages)
set(VELTO_PAGE_MODULES_STAMP ${VELTO_PAGES_OUT}/node_modules/.package-lock.json)
find_program(VELTO_NPM npm REQUIRED)
find_program(VELTO_NODE node REQUIRED)
set(VELTO_PAGE_NOTICES ${PROJECT_SOURCE_DIR}/tools/page-notices/page-notices.mjs)
add_custom_command(OUTPUT ${VELTO_PAGE_MODULES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTO_PAGES_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${VELTO_PAGES_SOURCE}/package.json
          ${VELTO_PAGES_SOURCE}/package-lock.json ${VELTO_PAGES_OUT}
  COMMAND ${VELTO_NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${VELTO_PAGES_OUT}
  DEPENDS ${VELTO_PAGES_SOURCE}/package.json ${VELTO_PAGES_SOURCE}/package-lock.json
  VERBATIM)
add_custom_target(velto_page_modules DEPENDS ${VELTO_PAGE_MODULES_STAMP})

# velto_add_shipped_page(<target> <page> BUNDLES <entry>... [FILES <file>...])
# Bundles each entry (a path inside resources/web/<page>, .js or .css) with esbuild for the
# engine of Qt's web view, copies FILES as they are, and adds all of them to <target>'s
# resources under /velto-page/<page>. Prompt texts import as strings; fonts, images and PDF
# character maps that a bundle imports are inlined, so a page is exactly the files listed here,
# plus THIRD-PARTY-NOTICES.txt: the licence texts of every package the bundles took code from
# (the bundles themselves carry no legal comments).
function(velto_add_shipped_page target page)
  cmake_parse_arguments(PAGE "" "" "BUNDLES;FILES" ${ARGN})
  set(source ${VELTO_PAGES_SOURCE}/${page})
  # Bundled from a copy beside node_modules, so that the imports resolve there.
  set(copy ${VELTO_PAGES_OUT}/src/${page})
  set(out ${VELTO_PAGES_OUT}/dist/${page})
  set(meta ${VELTO_PAGES_OUT}/meta/${page})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${source}/*)
  set(outputs ${out}/THIRD-PARTY-NOTICES.txt)
  set(metafiles)
  set(commands)
  foreach(entry IN LISTS PAGE_BUNDLES)
    list(APPEND outputs ${out}/${entry})
    list(APPEND metafiles ${meta}/${entry}.json)
    list(APPEND commands COMMAND ${VELTO_PAGES_OUT}/node_modules/.bin/esbuild ${copy}/${entry}
      --bundle --minify --target=chrome102 --format=iife --legal-comments=none
      --loader:.txt=text --loader:.woff2=dataurl --loader:.woff=dataurl --loader:.ttf=dataurl
      --loader:.png=dataurl --loader:.svg=dataurl --loader:.bcmap=binary
      --log-level=warning --outfile=${out}/${entry} --metafile=${meta}/${entry}.json)
  endforeach()
  foreach(file IN LISTS PAGE_FILES)
    list(APPEND outputs ${out}/${file})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy ${source}/${file} ${out}/${file})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${source} ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${meta}
    ${commands}
    COMMAND ${VELTO_NODE} ${VELTO_PAGE_NOTICES} --page ${page} --out ${out}/THIRD-PARTY-NOTICES.txt
            ${metafiles}
    BYPRODUCTS ${metafiles}
    # esbuild names the inputs in a metafile relative to here, where the notices resolve them.
    WORKING_DIRECTORY ${VELTO_PAGES_OUT}
    DEPENDS velto_page_modules ${VELTO_PAGE_MODULES_STAMP} ${inputs} ${VELTO_PAGE_NOTICES}
    VERBATIM)
  qt_add_resources(${target} ${target}_${page}_page PREFIX /velto-page/${page}
    BASE ${out} FILES ${outputs})
endfunction()
