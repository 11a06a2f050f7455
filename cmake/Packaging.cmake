# Installation and the Debian package.
#
# `cmake --install` puts everything Pollara needs into one folder that runs as it stands: the
# programs, the help pages and the parameter definition files (the program's directory holds
# all of them). With POLLARA_SYSTEM_INTEGRATION the install also adds what a desktop expects of
# a system package: commands on the PATH that keep each user's environment in a folder of
# their own, a menu entry and an icon, and the systemd unit of a line's headless run.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/pollara CACHE PATH "The folder Pollara is installed into" FORCE)
endif()
option(POLLARA_SYSTEM_INTEGRATION "Also install commands in /usr/bin, a menu entry and an icon" OFF)

set(installed_programs pollara-cli pollara-sim pollara-demo-env)
if(TARGET pollara)
  list(APPEND installed_programs pollara)
endif()
install(TARGETS ${installed_programs} RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help DESTINATION .)
# The demo in one command: the simulator and an environment pointing at it (pollara-demo).
configure_file(${CMAKE_SOURCE_DIR}/data/desktop/pollara-demo.sh.in
               ${CMAKE_BINARY_DIR}/launchers/pollara-demo @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/launchers/pollara-demo DESTINATION .)
install(CODE "
  file(GLOB compiled \"${CMAKE_BINARY_DIR}/bin/params.*\")
  file(INSTALL \${compiled} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
")

if(POLLARA_SYSTEM_INTEGRATION)
  foreach(program pollara pollara-cli pollara-sim)
    configure_file(${CMAKE_SOURCE_DIR}/data/desktop/launcher.sh.in
                   ${CMAKE_BINARY_DIR}/launchers/${program} @ONLY)
  endforeach()
  install(PROGRAMS ${CMAKE_BINARY_DIR}/launchers/pollara ${CMAKE_BINARY_DIR}/launchers/pollara-cli
                   ${CMAKE_BINARY_DIR}/launchers/pollara-sim
                   ${CMAKE_BINARY_DIR}/launchers/pollara-demo
          DESTINATION /usr/bin)
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/pollara.desktop DESTINATION /usr/share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/desktop/pollara.svg
          DESTINATION /usr/share/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/data/systemd/pollara-line@.service DESTINATION /lib/systemd/system)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pollara)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pollara developers <pollara@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Polls LED field displays over serial or TCP and exports their values")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
