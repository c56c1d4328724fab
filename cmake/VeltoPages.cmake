# The pages the app ships and serves itself under velto-page://. Every page lives in its own
# folder of resources/web; one lock pins the packages of all of them (`npm ci` once per lock
# change, into the build folder; nothing is fetched when the app runs).
set(VELTO_PAGES_SOURCE ${PROJECT_SOURCE_DIR}/resources/web)
set(VELTO_PAGES_OUT ${PROJECT_BINARY_DIR}/pages)
set(VELTO_PAGE_MODULES_STAMP ${VELTO_PAGES_OUT}/node_modules/.package-lock.json)
find_program(VELTO_NPM npm REQUIRED)
find_program(VELTO_NODE node REQUIRED)
set(VELTO_PAGE_NOTICES ${PROJECT_SOURCE_DIR}/tools/page-notices/page-notices.mjs)
# Licence texts of packages published without one, which the notices take from here.
file(GLOB_RECURSE VELTO_PAGE_LICENCE_SUPPLEMENTS CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/tools/page-notices/licences/*)
# The licence ids of the packages inside pre-built bundles that are not installed beside them.
list(APPEND VELTO_PAGE_LICENCE_SUPPLEMENTS
     ${PROJECT_SOURCE_DIR}/tools/page-notices/bundled-licences.json)
add_custom_command(OUTPUT ${VELTO_PAGE_MODULES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTO_PAGES_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${VELTO_PAGES_SOURCE}/package.json
          ${VELTO_PAGES_SOURCE}/package-lock.json ${VELTO_PAGES_OUT}
  # npm's download cache and node-gyp's headers stay in the build folder, out of the builder's
  # home (npm_config_devdir is node-gyp's folder when npm runs it).
  COMMAND ${CMAKE_COMMAND} -E env npm_config_cache=${VELTO_PAGES_OUT}/npm-cache
          npm_config_devdir=${VELTO_PAGES_OUT}/node-gyp npm_config_update_notifier=false
          ${VELTO_NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${VELTO_PAGES_OUT}
  DEPENDS ${VELTO_PAGES_SOURCE}/package.json ${VELTO_PAGES_SOURCE}/package-lock.json
  VERBATIM)
add_custom_target(velto_page_modules DEPENDS ${VELTO_PAGE_MODULES_STAMP})

# velto_add_shipped_page(<target> <page> BUNDLES <entry>... [FILES <file>...] [ASSETS <file>...])
# Bundles each entry (a path inside resources/web/<page>, .js or .css) with esbuild for the
# engine of Qt's web view, copies FILES as they are, and adds all of them to <target>'s
# resources under /velto-page/<page>. Prompt texts import as strings; fonts, images and PDF
# character maps that a bundle imports are inlined, so a page is exactly the files listed here,
# plus THIRD-PARTY-NOTICES.txt: the licence texts of every package the bundles took code from
# (the bundles themselves carry no legal comments). A WebAssembly module a bundle imports is
# written beside it under its own name and listed in ASSETS (its path in the page).
function(velto_add_shipped_page target page)
  cmake_parse_arguments(PAGE "" "" "BUNDLES;FILES;ASSETS" ${ARGN})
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
      --loader:.wasm=file --asset-names=[name]
      --log-level=warning --outfile=${out}/${entry} --metafile=${meta}/${entry}.json)
  endforeach()
  foreach(asset IN LISTS PAGE_ASSETS)
    list(APPEND outputs ${out}/${asset})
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
            ${VELTO_PAGE_LICENCE_SUPPLEMENTS}
    VERBATIM)
  qt_add_resources(${target} ${target}_${page}_page PREFIX /velto-page/${page}
    BASE ${out} FILES ${outputs})
  # For the program's notices, which read every page's metafiles (velto_add_app_notices).
  add_custom_target(velto_page_${page} DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY VELTO_SHIPPED_PAGES ${page})
  set_property(GLOBAL APPEND PROPERTY VELTO_PAGE_METAFILES ${metafiles})
  set_property(GLOBAL APPEND PROPERTY VELTO_PAGE_NOTICE_FILES ${out}/THIRD-PARTY-NOTICES.txt)
endfunction()

# velto_add_app_notices(<target>): the program's one notices file, THIRD-PARTY-NOTICES.txt in
# the build folder and in <target>'s resources under /velto (the about tab shows it; the package
# installs it): the packages of every shipped page, the icon set and the header-only libraries
# compiled into the programs. Called after every page is defined. A bundled package without a
# licence text fails this step, and so the build (see tools/page-notices).
set(VELTO_APP_NOTICES ${PROJECT_BINARY_DIR}/notices/THIRD-PARTY-NOTICES.txt)
# The same parts as the machine-readable copyright file's paragraphs (scripts/package).
set(VELTO_APP_COPYRIGHT ${PROJECT_BINARY_DIR}/notices/copyright-parts)
function(velto_add_app_notices target)
  get_property(pages GLOBAL PROPERTY VELTO_SHIPPED_PAGES)
  get_property(metafiles GLOBAL PROPERTY VELTO_PAGE_METAFILES)
  get_property(page_notices GLOBAL PROPERTY VELTO_PAGE_NOTICE_FILES)
  # <title>=<licence>=<the copyright file's Files: field>=<its Comment: after the title>=<licence
  # file>. The header-only libraries' Files: are the paths in their own sources; the Comment says
  # which Debian package brings them to the build.
  set(extras
    "Lucide icons=ISC=resources/icons/*==${PROJECT_SOURCE_DIR}/resources/icons/LICENSE"
    "cpp-httplib (compiled into Velto)=MIT=httplib.h=cpp-httplib's header, from Debian's libcpp-httplib-dev (its /usr/include/httplib.h). The program also links its shared library (libcpp-httplib).=/usr/share/doc/libcpp-httplib-dev/copyright"
    "nlohmann/json (compiled into Velto and velto-bridge-host)=MIT=include/nlohmann/*=nlohmann/json's headers, from Debian's nlohmann-json3-dev (its /usr/include/nlohmann/).=/usr/share/doc/nlohmann-json3-dev/copyright")
  set(arguments)
  set(extra_files)
  foreach(extra IN LISTS extras)
    list(APPEND arguments --extra ${extra})
    string(REGEX REPLACE "^[^=]*=[^=]*=[^=]*=[^=]*=" "" file "${extra}")
    list(APPEND extra_files ${file})
  endforeach()
  list(TRANSFORM pages PREPEND velto_page_ OUTPUT_VARIABLE page_targets)
  add_custom_command(OUTPUT ${VELTO_APP_NOTICES} ${VELTO_APP_COPYRIGHT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/notices
    COMMAND ${VELTO_NODE} ${VELTO_PAGE_NOTICES} --app --out ${VELTO_APP_NOTICES}
            --copyright ${VELTO_APP_COPYRIGHT} ${arguments} ${metafiles}
    WORKING_DIRECTORY ${VELTO_PAGES_OUT}
    DEPENDS ${page_targets} ${page_notices} ${extra_files} ${VELTO_PAGE_NOTICES}
            ${VELTO_PAGE_LICENCE_SUPPLEMENTS}
    VERBATIM)
  qt_add_resources(${target} ${target}_notices PREFIX /velto BASE ${PROJECT_BINARY_DIR}/notices
    FILES ${VELTO_APP_NOTICES})
endfunction()
