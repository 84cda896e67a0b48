# SPDX-License-Identifier: MIT
# The program and its two default files live together in one directory, so the
# names derived from the real executable find them; bin/ holds a link to it.
include(GNUInstallDirs)
set(VARNOX_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/varnox")
install(TARGETS varnox RUNTIME DESTINATION "${VARNOX_INSTALL_DIR}")
install(FILES ${VARNOX_DATA_FILES} DESTINATION "${VARNOX_INSTALL_DIR}")
install(CODE "
  set(link_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${link_dir}\")
  file(CREATE_LINK \"../${VARNOX_INSTALL_DIR}/varnox\" \"\${link_dir}/varnox\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/doc/varnox.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
