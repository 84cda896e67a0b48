# SPDX-License-Identifier: MIT
# Two layouts (VARNOX_INSTALL_LAYOUT):
#   bundle  the program and its default files together in lib/varnox, where
#           the names derived from the real executable find them, and a link
#           in bin/; works under any prefix (the plain install to /usr/local).
#   fhs     bin/varnox, the configuration in /etc/varnox and the language
#           files in share/varnox, the places the program searches after the
#           user's own; for a distribution package installed to /usr.
# Both install the manual pages and the shell completions.
include(GNUInstallDirs)

set(VARNOX_CONFIG_FILE ${VARNOX_CONFIG_SOURCE})
set(VARNOX_LANGUAGE_FILES ${PROJECT_SOURCE_DIR}/data/varnox.LNG ${PROJECT_SOURCE_DIR}/data/varnox.de.LNG)

if(WIN32)
  # Windows: the program and its default files together in bin/, where the
  # names derived from the real executable find them.
  install(TARGETS varnox RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES ${VARNOX_CONFIG_FILE} ${VARNOX_LANGUAGE_FILES} DESTINATION "${CMAKE_INSTALL_BINDIR}")
  return()
elseif(VARNOX_INSTALL_LAYOUT STREQUAL "bundle")
  set(VARNOX_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/varnox")
  install(TARGETS varnox RUNTIME DESTINATION "${VARNOX_INSTALL_DIR}")
  install(FILES ${VARNOX_CONFIG_FILE} ${VARNOX_LANGUAGE_FILES} DESTINATION "${VARNOX_INSTALL_DIR}")
  install(CODE "
    set(link_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${link_dir}\")
    file(CREATE_LINK \"../${VARNOX_INSTALL_DIR}/varnox\" \"\${link_dir}/varnox\" SYMBOLIC)
  ")
  set(VARNOX_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions")
elseif(VARNOX_INSTALL_LAYOUT STREQUAL "fhs")
  # GNUInstallDirs makes the system configuration directory /etc for the
  # prefix /usr; the program knows only /etc/varnox and /usr/share/varnox.
  set(config_dir "${CMAKE_INSTALL_FULL_SYSCONFDIR}/varnox")
  set(language_dir "${CMAKE_INSTALL_FULL_DATADIR}/varnox")
  if(NOT config_dir STREQUAL "/etc/varnox" OR NOT language_dir STREQUAL "/usr/share/varnox")
    message(WARNING "The fhs layout installs into ${config_dir} and ${language_dir}, but varnox "
      "looks in /etc/varnox and /usr/share/varnox: install to the prefix /usr, or use the bundle layout")
  endif()
  install(TARGETS varnox RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES ${VARNOX_CONFIG_FILE} DESTINATION "${config_dir}")
  install(FILES ${VARNOX_LANGUAGE_FILES} DESTINATION "${language_dir}")
  set(VARNOX_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")
else()
  message(FATAL_ERROR "VARNOX_INSTALL_LAYOUT must be bundle or fhs, not '${VARNOX_INSTALL_LAYOUT}'")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/doc/varnox.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES ${PROJECT_SOURCE_DIR}/doc/varnox.CFG.5 DESTINATION "${CMAKE_INSTALL_MANDIR}/man5")
install(FILES ${PROJECT_SOURCE_DIR}/completion/varnox.bash
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" RENAME varnox)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_varnox DESTINATION "${VARNOX_ZSH_COMPLETION_DIR}")
