# Shared target settings: warnings, ccache, precompiled headers, test and benchmark helpers.

# GCC writes a precompiled header as .gch, clang (the fuzzing build) as .pch. Clang's header
# records the folder it was built in, so its checksum is made of the files it read instead of its
# bytes, or every object using it would miss the compiler cache in another clone
# (docs/decisions-build.md).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(VELTO_PCH_SUFFIX pch)
  # A compilation names the header as the driver's -include, whose .pch beside it clang then
  # reads: the compiler cache writes that path relative to its base folder, as it does GCC's,
  # where CMake's `-Xclang -include <absolute path>` kept the clone's folder in every key.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
else()
  set(VELTO_PCH_SUFFIX gch)
endif()
option(VELTO_PRECOMPILED_HEADERS "Compile with the shared precompiled headers" ON)
# Off: the widget targets reuse the plain headers too (to measure what the widget headers save).
option(VELTO_WIDGETS_PCH "Widget targets reuse the precompiled headers with the widget headers" ON)

# The shared precompiled headers: the libraries', the tests', and the same two with the Qt Gui
# and Widgets headers for the targets that compile against Qt Widgets.
set(VELTO_PCH_KINDS lib test lib_widgets test_widgets)
set(_velto_pch_files)
foreach(kind IN LISTS VELTO_PCH_KINDS)
  list(APPEND _velto_pch_files
    ${CMAKE_BINARY_DIR}/CMakeFiles/velto_pch_${kind}.dir/cmake_pch.hxx.${VELTO_PCH_SUFFIX})
endforeach()
string(JOIN ":" _velto_pch_files ${_velto_pch_files})

find_program(VELTO_CCACHE ccache)
if(VELTO_CCACHE)
  # Precompiled headers are only cacheable with this sloppiness; the cache folder
  # itself is chosen by the caller (scripts/build puts it outside the clone). With
  # CCACHE_PCH_EXTSUM a compilation hashes the header's small checksum file (written beside it,
  # see velto_add_precompiled_headers) instead of reading the 150 MB header itself.
  # CCACHE_IGNOREHEADERS keeps the header out of the list of files a cache hit checks again,
  # which would read it whole for every compilation; its checksum file stays in that list.
  set(_velto_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_PCH_EXTSUM=1
      CCACHE_IGNOREHEADERS=${_velto_pch_files}
      ${VELTO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_velto_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_velto_launcher})
endif()

# Objects, debug information and __FILE__ name sources relative to the clone and the build
# folder, so that the objects are the same whichever folders a build runs in (the cache hashes
# only the name of these options, not their folders). The later option is tried first: the
# clone's folder may sit inside the build folder (scripts/build reaches it through a link there).
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}/= -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# GCC collects its garbage first when its heap reaches 128 MB, then at each doubling; an
# optimised unity batch grows past a gigabyte and collected four or five times. From 1 GB on it
# collects once or not at all: the largest library batches compile 13 to 25 % faster into the
# same objects, for about 300 MB more at their peak. Test code (at -O0) gained too little for
# the memory, and its batches are the build's largest (docs/decisions-build.md).
add_compile_options("$<$<AND:$<CXX_COMPILER_ID:GNU>,${_velto_not_test}>:--param=ggc-min-heapsize=1048576>")

# mold links the many test programs several times faster than ld; scripts/setup installs it.
find_program(VELTO_MOLD mold)
if(VELTO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Headers every Qt target compiles; they change only with the toolchain. They are compiled
# twice per build, not once per target: libraries reuse velto_pch_lib, tests velto_pch_test.
set(VELTO_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QVariant> <QtCore/QJsonObject> <QtCore/QJsonArray>
  <QtCore/QJsonDocument> <QtCore/QJsonValue> <QtCore/QUrl> <QtCore/QDateTime>
  <QtCore/QDir> <QtCore/QFile> <QtCore/QTimer> <QtCore/QPointer>
  <functional> <memory> <optional> <string> <vector> <mutex>)
# What the widget libraries and their tests include most, added for the targets that compile
# against Qt Widgets (velto_reuse_pch finds them).
set(VELTO_PCH_WIDGETS_HEADERS
  <QtCore/QStringList> <QtCore/QFileInfo> <QtCore/QSet> <QtCore/QEvent>
  <QtGui/QColor> <QtGui/QFont> <QtGui/QFontMetrics> <QtGui/QImage> <QtGui/QPainter>
  <QtGui/QPainterPath> <QtGui/QMouseEvent> <QtGui/QKeyEvent>
  <QtWidgets/QApplication> <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QBoxLayout>
  <QtWidgets/QScrollArea> <QtWidgets/QScrollBar> <QtWidgets/QAbstractButton>
  <QtWidgets/QPushButton> <QtWidgets/QToolButton> <QtWidgets/QLineEdit>
  <QtWidgets/QPlainTextEdit> <QtWidgets/QFrame> <QtWidgets/QMenu>)

# -Winvalid-pch: a precompiled header that the compiler rejects (its flags or macros differ
# from the user's) says so instead of silently costing every translation unit.
# -Wno-missing-field-initializers: the code gives a struct's fields defaults where they are
# declared and names only the others in a designated initialiser ({.folder = f}); GCC 12 warns
# for every field left to its default there, about a hundred times in a build, none of them a
# value forgotten.
function(velto_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Winvalid-pch
                                           -Wno-missing-field-initializers)
endfunction()

# velto_add_precompiled_headers(): the two shared precompiled headers. Their users must
# compile with the same options and predefined macros (build type, -fPIC from Qt, GTest's
# defines for tests), or the compiler rejects the header; -Winvalid-pch then says so.
function(velto_add_precompiled_headers)
  if(NOT VELTO_PRECOMPILED_HEADERS)
    # The same headers, included as text, so that sources compile as they do with them.
    foreach(kind lib test)
      set(lines "// Included first by every ${kind} source of a build without precompiled headers.\n")
      set(headers ${VELTO_PCH_HEADERS})
      if(kind STREQUAL "test")
        list(APPEND headers <gtest/gtest.h>)
      endif()
      foreach(header IN LISTS headers)
        string(APPEND lines "#include ${header}\n")
      endforeach()
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velto_common_${kind}.h CONTENT "${lines}")
    endforeach()
    return()
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/velto_pch.cpp
       CONTENT "// Compiles the shared precompiled header of the target.\n")
  foreach(kind IN LISTS VELTO_PCH_KINDS)
    set(pch velto_pch_${kind})
    add_library(${pch} OBJECT ${CMAKE_BINARY_DIR}/velto_pch.cpp)
    set(headers ${VELTO_PCH_HEADERS})
    set(libs Qt6::Core)
    if(kind MATCHES "_widgets$")
      list(APPEND headers ${VELTO_PCH_WIDGETS_HEADERS})
      set(libs Qt6::Widgets)
    endif()
    if(kind MATCHES "^test")
      list(APPEND headers <gtest/gtest.h>)
      list(APPEND libs GTest::gtest)
      velto_test_options(${pch})
    endif()
    target_link_libraries(${pch} PRIVATE ${libs})
    target_precompile_headers(${pch} PRIVATE ${headers})
    set_target_properties(${pch} PROPERTIES AUTOMOC OFF)
    velto_target_defaults(${pch})
    # The checksum that the compiler cache hashes in place of the header (CCACHE_PCH_EXTSUM).
    set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${pch}.dir/cmake_pch.hxx.${VELTO_PCH_SUFFIX})
    set(made_of)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set_target_properties(${pch} PROPERTIES
        CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/KeepDependencies.sh)
      set(made_of -DDEPENDENCIES=${header}.d.kept)
    endif()
    add_custom_command(OUTPUT ${header}.sum
      COMMAND ${CMAKE_COMMAND} -DFILE=${header} ${made_of}
              -P ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake
      DEPENDS ${pch} ${header} ${PROJECT_SOURCE_DIR}/cmake/WriteChecksum.cmake)
    add_custom_target(${pch}_checksum DEPENDS ${header}.sum)
  endforeach()
endfunction()

# velto_test_options(<target>): test code compiles at -O0, as does the tests' precompiled header,
# in every build (the option comes after the build's own, so it wins): it runs once per build and
# spends its time in the libraries, so optimising it costs more compile time than it saves at run
# time; the sanitizers find more at -O0, not less. VELTO_TEST_CODE tells the top CMakeLists.txt's
# options which targets these are. Two warnings stay off in test code: -Wdangling-else, which
# GCC gives for `if (c) EXPECT_EQ(...);` although GoogleTest's macros close their own `else`;
# and -Wsubobject-linkage, which it gives for every TEST_F of a fixture kept in the file's
# anonymous namespace, where the test's class lives too.
function(velto_test_options target)
  set_target_properties(${target} PROPERTIES VELTO_TEST_CODE ON)
  # Clang has no -Wsubobject-linkage and would warn of its name in every test compilation.
  target_compile_options(${target} PRIVATE -O0 -Wno-dangling-else
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# velto_reuse_pch(<target> lib|test): use the libraries' or the tests' precompiled header.
# A target that compiles against Qt Widgets takes the header with the widget headers; which
# targets do is known once every folder is read, so the choice waits until then.
function(velto_reuse_pch target kind)
  if(VELTO_PRECOMPILED_HEADERS)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
      _velto_choose_pch [[${target}]] [[${kind}]])")
  else()
    target_compile_options(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_BINARY_DIR}/velto_common_${kind}.h>")
  endif()
  if(kind STREQUAL "test")
    velto_test_options(${target})
  endif()
endfunction()

# Whether `target` compiles against Qt Widgets: Qt6::Widgets among the libraries whose compile
# requirements reach it (a static library's private links, $<LINK_ONLY:...>, do not).
function(_velto_uses_widgets target out)
  set(queue ${target})
  set(seen)
  set(first TRUE)
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item STREQUAL "Qt6::Widgets")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(first)
      get_target_property(links ${item} LINK_LIBRARIES)
      set(first FALSE)
    else()
      get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link AND NOT link MATCHES "\\$<")
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# ThreadSanitizer's build keeps the plain headers: its suites (core, api, state, sessions) draw
# no widgets, so it builds as before and compiles no widget header it would not use.
function(_velto_choose_pch target kind)
  _velto_uses_widgets(${target} widgets)
  if(widgets AND VELTO_WIDGETS_PCH AND NOT VELTO_SANITIZE_THREAD)
    set(kind ${kind}_widgets)
  endif()
  target_precompile_headers(${target} REUSE_FROM velto_pch_${kind})
  add_dependencies(${target} velto_pch_${kind}_checksum)
endfunction()

# Libraries and tests compile as unity batches: a cold build on two cores stays in minutes.
# So names in anonymous namespaces must be unique within their area. Batches of about 32 files
# cost 40 % less compiler time than batches of 10 (each batch parses its headers once), and two
# cores still find enough batches to run side by side.
#
# A source joins the batch its file name hashes to, so adding a file changes one batch and the
# compiler cache keeps the others. The number of batches is the power of two that keeps them at
# VELTO_UNITY_BATCH_FILES files or fewer on average; it grows only when an area doubles. A build
# with -DVELTO_UNITY_BATCH_FILES=100000 puts each area in one batch and so finds every clash.
#
# The batches are written here rather than by CMake's UNITY_BUILD, which includes each source by
# its absolute path: ours include it relative to the batch, so the batch's text is the same in
# every clone and the compiler cache hits whichever folder a build runs in.
#
# NO_UNITY lists sources compiled on their own: every .cpp that includes X11 headers, whose
# macros (None, Status, Success, Bool, KeyPress) would break the next file of its batch.
# Sources in the build folder (moc, resources, configured files) compile on their own too.
set(VELTO_UNITY_BATCH_FILES 32 CACHE STRING "Average number of files in a unity batch, at most")
function(velto_unity_build target)
  cmake_parse_arguments(ARG "" "" "NO_UNITY" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(binary_folder ${target} BINARY_DIR)
  # A file under both folders belongs to the inner one: the build folder inside the clone, or
  # the clone's link inside the build folder (scripts/build).
  cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${PROJECT_SOURCE_DIR} sources_in_build)
  set(batched)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} in_sources)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} in_build)
    if(in_sources AND in_build AND sources_in_build)
      set(in_build FALSE)
    endif()
    if(source MATCHES "\\.cpp$" AND in_sources AND NOT in_build)
      list(APPEND batched ${source})
    endif()
  endforeach()
  foreach(source IN LISTS ARG_NO_UNITY)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    list(REMOVE_ITEM batched ${source})
  endforeach()

  list(LENGTH batched count)
  set(groups 1)
  set(capacity ${VELTO_UNITY_BATCH_FILES})
  while(count GREATER capacity)
    math(EXPR groups "${groups} * 2")
    math(EXPR capacity "${groups} * ${VELTO_UNITY_BATCH_FILES}")
  endwhile()
  set(batch_folder ${binary_folder}/${target}_unity)
  foreach(source IN LISTS batched)
    cmake_path(GET source FILENAME name)
    string(MD5 hash ${name})
    string(SUBSTRING ${hash} 0 7 hash)
    math(EXPR group "0x${hash} % ${groups}")
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${batch_folder} OUTPUT_VARIABLE relative)
    string(APPEND batch_${group} "#include \"${relative}\"\n")
  endforeach()
  # The sources stay in the target (the automatic moc scans them); the batches compile them.
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target}
    PROPERTIES HEADER_FILE_ONLY ON)
  math(EXPR last "${groups} - 1")
  # The target's moc output compiles in its last batch, whose headers it mostly shares, rather
  # than on its own: moc's file includes every header it reads, which that unit parsed again.
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc AND batched)
    _velto_needs_moc(${target} needed)
    if(needed)
      set(mocs ${binary_folder}/${target}_autogen/mocs_compilation.cpp)
      foreach(group RANGE ${last})
        if(DEFINED batch_${group})
          set(moc_batch ${group})
        endif()
      endforeach()
      cmake_path(RELATIVE_PATH mocs BASE_DIRECTORY ${batch_folder} OUTPUT_VARIABLE relative)
      string(APPEND batch_${moc_batch} "#include \"${relative}\"\n")
      set_source_files_properties(${mocs} TARGET_DIRECTORY ${target}
        PROPERTIES HEADER_FILE_ONLY ON GENERATED ON)
    endif()
  endif()
  foreach(group RANGE ${last})
    if(DEFINED batch_${group})
      set(batch ${batch_folder}/batch_${group}.cpp)
      # file(CONFIGURE) rewrites a batch only when its text changes, so it is not rebuilt.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${batch_${group}}" @ONLY)
      target_sources(${target} PRIVATE ${batch})
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_AUTOGEN ON)
    endif()
  endforeach()
endfunction()

# velto_add_library(<name> SOURCES ... [NO_UNITY ...] [LIBS ...] [INSIDE ...]): one static
# library per area. NO_UNITY names sources that compile on their own (see velto_unity_build);
# INSIDE names headers only the library itself and <name>_inside's users see (velto_include_root).
function(velto_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;NO_UNITY;LIBS;INSIDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${ARG_NO_UNITY})
  set_property(GLOBAL APPEND PROPERTY VELTO_AREA_LIBRARIES ${name})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  velto_reuse_pch(${name} lib)
  velto_target_defaults(${name})
  # Batched once every folder is read: an area's subfolders add their sources to the library
  # afterwards (target_sources), and they belong in its batches too.
  string(JOIN " " no_unity ${ARG_NO_UNITY})
  string(JOIN " " inside ${ARG_INSIDE})
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
    velto_unity_build [[${name}]] NO_UNITY ${no_unity})")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL
    velto_include_root [[${name}]] INSIDE ${inside})")
endfunction()

# The rank of the folder `folder` of src/ in cmake/layers.txt: the area's place times 100 plus,
# inside an area with ranked folders, the folder's place from 1; empty outside src/.
function(_velto_rank folder out)
  set(${out} "" PARENT_SCOPE)
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  cmake_path(IS_PREFIX src_root ${folder} NORMALIZE in_src)
  if(NOT in_src)
    return()
  endif()
  cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${src_root} OUTPUT_VARIABLE named)
  string(REPLACE "/" ";" parts "${named}")
  list(GET parts 0 area)
  list(LENGTH parts depth)
  set(sub ".")
  if(depth GREATER 1)
    list(GET parts 1 sub)
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt lines REGEX "^[a-z]+: ")
  set(area_rank "")
  set(sub_rank 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([a-z]+): (.*)$" _ "${line}")
    set(key ${CMAKE_MATCH_1})
    string(REPLACE " " ";" ranks "${CMAKE_MATCH_2}")
    if(key STREQUAL "areas")
      list(FIND ranks ${area} area_rank)
    elseif(key STREQUAL area)
      set(sub_rank "-")
      set(place 0)
      foreach(rank IN LISTS ranks)
        math(EXPR place "${place} + 1")
        string(REPLACE "," ";" names "${rank}")
        if(sub IN_LIST names)
          set(sub_rank ${place})
        endif()
      endforeach()
    endif()
  endforeach()
  if(area_rank STREQUAL "" OR area_rank EQUAL -1 OR sub_rank STREQUAL "-")
    message(FATAL_ERROR "src/${named} has no place in cmake/layers.txt")
  endif()
  math(EXPR rank "${area_rank} * 100 + ${sub_rank}")
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# velto_check_links(): the build refuses a library of src/ that links one of an area above its
# own, or of a folder of its area ranked above its own or beside it (cmake/layers.txt), since
# linking a library is what opens its headers to the compiler (velto_include_root).
function(velto_check_links)
  get_property(libraries GLOBAL PROPERTY VELTO_AREA_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(folder ${library} SOURCE_DIR)
    _velto_rank(${folder} rank)
    if(rank STREQUAL "")
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(NOT link IN_LIST libraries)
        continue()
      endif()
      get_target_property(link_folder ${link} SOURCE_DIR)
      _velto_rank(${link_folder} link_rank)
      math(EXPR sub "${rank} % 100")
      if(link_rank STREQUAL "" OR link_rank LESS rank OR link_folder STREQUAL folder OR
         (link_rank EQUAL rank AND sub EQUAL 0))
        continue()
      elseif(link_rank EQUAL rank)
        message(FATAL_ERROR "${library} links ${link}: their folders share a rank in cmake/layers.txt")
      else()
        message(FATAL_ERROR "${library} links ${link}, of a folder above its own in cmake/layers.txt")
      endif()
    endforeach()
  endforeach()
endfunction()

# velto_include_root(<target> [INSIDE <header>...]): the compiler holds the layering. A library
# exports one include root of its own, <build>/include-roots/<target>, that holds a link to each
# header of the folders its sources are in, at the header's path below the project's source
# folders ("chat/engine/ChatEngine.h"). A target sees only the roots of itself and of what it
# links, so a header of an area it does not link is not found, however its include is spelled:
# the root's folders are real folders and only its headers are links, so ".." inside a root
# stays inside it. The INSIDE headers go into a second root that the library compiles with and
# that only the targets linking the interface library <target>_inside see.
function(velto_include_root target)
  cmake_parse_arguments(ARG "" "" "INSIDE" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  set(inside_root ${CMAKE_BINARY_DIR}/include-roots/${target}_inside)
  set(src_root ${PROJECT_SOURCE_DIR}/src)
  file(REMOVE_RECURSE ${root} ${inside_root})
  set(folders)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE)
    cmake_path(GET source PARENT_PATH parent)
    list(APPEND folders ${parent})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    # Headers are named below src/ ("core/Port.h"), the others below the project
    # ("bridge-host/HostLog.h"); files in the build folder are no one's headers.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${folder} NORMALIZE in_project)
    if(NOT in_project)
      continue()
    endif()
    cmake_path(IS_PREFIX src_root ${folder} NORMALIZE in_src)
    if(in_src)
      cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${src_root} OUTPUT_VARIABLE named)
    else()
      cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE named)
    endif()
    file(GLOB headers LIST_DIRECTORIES false CONFIGURE_DEPENDS
         ${folder}/*.h ${folder}/*.hh ${folder}/*.hpp ${folder}/*.hxx ${folder}/*.inl
         ${folder}/*.ipp ${folder}/*.tcc)
    foreach(header IN LISTS headers)
      cmake_path(GET header FILENAME file)
      if(file IN_LIST ARG_INSIDE)
        set(place ${inside_root}/${named})
      else()
        set(place ${root}/${named})
      endif()
      file(MAKE_DIRECTORY ${place})
      file(CREATE_LINK ${header} ${place}/${file} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${target} PUBLIC ${root})
  if(ARG_INSIDE)
    add_library(${target}_inside INTERFACE)
    target_include_directories(${target}_inside INTERFACE ${inside_root})
    target_link_libraries(${target}_inside INTERFACE ${target})
    target_include_directories(${target} PRIVATE ${inside_root})
  endif()
endfunction()

# velto_build_paths(<target> <NAME> <path> [<NAME> <path>...]): defines NAME as the path relative
# to the build folder, which velto::test::buildPath() resolves when the program runs. A clone's
# own folder in a definition would make every object of the target miss the compiler cache.
function(velto_build_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    target_compile_definitions(${target} PRIVATE
      "${name}=\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\"")
  endwhile()
  target_link_libraries(${target} PRIVATE velto_build_paths)
endfunction()

# velto_add_test(<area> SOURCES ... [NO_UNITY ...] [LIBS ...] [XVFB] [SERIAL] [WEB_ENGINE]
#                [SHARDS n]): one test executable per area. XVFB marks tests that need a real X
# server; WEB_ENGINE prepares the process for web views as the app does, before the test main
# runs; SERIAL and SHARDS as for velto_run_test_program.
function(velto_add_test area)
  cmake_parse_arguments(ARG "XVFB;SERIAL;WEB_ENGINE" "SHARDS" "SOURCES;NO_UNITY;LIBS" ${ARGN})
  set(target test_${area})
  if(ARG_WEB_ENGINE)
    list(APPEND ARG_NO_UNITY ${PROJECT_SOURCE_DIR}/tests/web/WebEngineTestSetup.cpp)
    list(APPEND ARG_LIBS velto_web)
  endif()
  add_executable(${target} ${ARG_SOURCES} ${ARG_NO_UNITY})
  target_link_libraries(${target} PRIVATE velto_test_main velto_strict_thread_contracts ${ARG_LIBS})
  velto_reuse_pch(${target} test)
  velto_target_defaults(${target})
  velto_unity_build(${target} NO_UNITY ${ARG_NO_UNITY})
  set(options)
  if(ARG_XVFB)
    # Each program runs on an X server of its own: programs side by side on one server moved
    # each other's pointer and took each other's focus.
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tests/support/own-display")
    list(APPEND options XVFB)
  endif()
  if(ARG_SERIAL)
    list(APPEND options SERIAL)
  endif()
  if(ARG_SHARDS)
    list(APPEND options SHARDS ${ARG_SHARDS})
  endif()
  velto_run_test_program(${target} LABELS ${area} ${options})
endfunction()

# velto_run_test_program(<target> LABELS ... [XVFB] [SERIAL] [SHARDS n]): the test program runs
# as one test with all its cases in one process (the common test main gives each case a HOME of
# its own; every program passes so): a process per case cost about 0.05 CPU seconds a plain case
# and 0.3 a case on an X server of its own, over half of the suite's CPU time. To run some cases,
# set GTEST_FILTER (`GTEST_FILTER='AppState*' scripts/test -R test_state`). XVFB: the program
# draws on the X platform (its own server comes from the target's emulator, or the one xvfb-run
# gives the suite); SERIAL: it runs while no other test does; SHARDS n: a long program runs as
# n tests, each a share of its cases (Google Test's sharding), so it does not hold the suite's
# end alone.
function(velto_run_test_program target)
  cmake_parse_arguments(ARG "XVFB;SERIAL" "SHARDS" "LABELS" ${ARGN})
  set(labels ${ARG_LABELS})
  set(platform offscreen)
  if(ARG_XVFB)
    list(APPEND labels xvfb)
    set(platform xcb)
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  set(environment "QT_QPA_PLATFORM=${platform}" "VELTO_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(NOT ARG_SHARDS)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 1200
                         ENVIRONMENT "${environment}" RUN_SERIAL ${serial})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    set(name ${target}_${number}_of_${ARG_SHARDS})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 1200 RUN_SERIAL ${serial}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# velto_add_benchmark(<name> SOURCES ... [LIBS ...])
function(velto_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  velto_reuse_pch(bench_${name} lib)
  velto_target_defaults(bench_${name})
endfunction()

# velto_automoc_where_needed(): AUTOMOC stays on only for targets with something for moc, that
# is, where a source or a header moc would scan beside it (the same name) names one of Qt's
# meta-object macros. A target with nothing for moc still compiles an empty moc batch, which costs
# about half a second for loading the precompiled header; most test programs and benchmarks had
# one. Called once every folder is read, so every target holds all its sources.
function(velto_automoc_where_needed)
  _velto_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    get_target_property(type ${target} TYPE)
    if(automoc AND NOT type MATCHES "^(INTERFACE_LIBRARY|UTILITY)$")
      _velto_needs_moc(${target} needed)
      if(NOT needed)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()
  endforeach()
endfunction()

# Whether moc has anything to read in `target`'s sources or the headers beside them.
function(_velto_needs_moc target out)
  set(${out} TRUE PARENT_SCOPE)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    get_source_file_property(skipped ${source} TARGET_DIRECTORY ${target} SKIP_AUTOGEN)
    if(skipped)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
    # A source that does not exist yet is made by the build: moc may have to read it.
    if(source MATCHES "\\$<" OR NOT EXISTS ${source})
      return()
    endif()
    set(files ${source})
    if(source MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" "" stem ${source})
      list(APPEND files ${stem}.h ${stem}_p.h ${stem}.hpp)
    endif()
    foreach(file IN LISTS files)
      if(EXISTS ${file})
        file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA"
             LIMIT_COUNT 1)
        if(hits)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# The targets of `folder` and of every folder below it.
function(_velto_targets_below folder out)
  get_directory_property(found DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
  get_directory_property(children DIRECTORY ${folder} SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _velto_targets_below(${child} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
