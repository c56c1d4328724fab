# What `cmake --install` puts under the prefix, for the Debian package (scripts/package): the
# program and everything the app looks for beside it in lib/velto (the launch library, the
# signed-in module, the bridge host, the office tool), velto in bin pointing there, and the
# notices. The desktop entries, icons, metainfo and browser manifests are the package's own
# (scripts/package writes them).
# A program's private folder, as Debian places it (not the multiarch library folder).
set(VELTO_INSTALL_DIR lib/velto)
# The program and the module find the launch library beside them, wherever the folder is. They
# link with that RUNPATH in the build folder too (all three sit in src/app there): a build-tree
# RUNPATH names the folder, and the linker's build-id, which installing keeps, would cover it.
set_target_properties(Velto velto-signed-in velto-launch PROPERTIES INSTALL_RPATH "$ORIGIN"
                      BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS Velto velto-bridge-host RUNTIME DESTINATION ${VELTO_INSTALL_DIR})
install(TARGETS velto-launch LIBRARY DESTINATION ${VELTO_INSTALL_DIR} NAMELINK_SKIP)
install(TARGETS velto-signed-in LIBRARY DESTINATION ${VELTO_INSTALL_DIR})
install(TARGETS dazozerar RUNTIME DESTINATION ${VELTO_INSTALL_DIR}/dazozerar)
# The app finds its folder through /proc/self/exe, which names the link's target.
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${VELTO_INSTALL_DIR}/Velto
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/velto\" SYMBOLIC)")
install(FILES ${VELTO_APP_NOTICES} DESTINATION share/doc/velto)
