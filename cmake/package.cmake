# The manual page, the Debian package's documents, and the package itself
# (cpack -G DEB in the build folder, or scripts/package).

set(PREFPAD_MAINTAINER "prefpad maintainers <prefpad@example.org>")

# The Debian architecture of the target, so that a cross build is packaged for the
# handset rather than for the build machine.
execute_process(
  COMMAND dpkg-architecture -qDEB_HOST_ARCH -t ${CMAKE_LIBRARY_ARCHITECTURE}
  OUTPUT_VARIABLE debianArch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
  RESULT_VARIABLE archResult)
if(NOT archResult EQUAL 0)
  if(CMAKE_CROSSCOMPILING)
    message(WARNING "dpkg-architecture (dpkg-dev) did not name the Debian architecture of "
                    "${CMAKE_LIBRARY_ARCHITECTURE}: the package would be labelled for this machine")
  endif()
  set(debianArch "")
endif()

# The compiler and linker flags Debian builds its own packages of this architecture with
# (hardening: fortified functions, stack protector, read-only relocations, immediate binding).
option(PREFPAD_DEBIAN_BUILDFLAGS "Build with dpkg-buildflags' flags, as for the package" OFF)
if(PREFPAD_DEBIAN_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${debianArch}
              DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL LDFLAGS)
      add_link_options(${flags})
    else()
      add_compile_options(${flags})
    endif()
  endforeach()
endif()

# The package's changelog names the version the project builds, or the package would lie.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^prefpad \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog starts with \"${changelogTop}\"; "
                      "add an entry for version ${PROJECT_VERSION} on top")
endif()

find_program(PREFPAD_GZIP gzip REQUIRED)
configure_file(docs/prefpad.1.in prefpad.1 @ONLY)
# Debian wants the documents compressed at the highest level, without a time stamp (-n).
set(compressedDocs)
foreach(source ${CMAKE_CURRENT_BINARY_DIR}/prefpad.1 ${PROJECT_SOURCE_DIR}/docs/changelog)
  get_filename_component(doc ${source} NAME)
  add_custom_command(OUTPUT ${doc}.gz
    COMMAND ${PREFPAD_GZIP} -9nc ${source} > ${doc}.gz
    DEPENDS ${source}
    COMMENT "Compressing ${doc}")
  list(APPEND compressedDocs ${CMAKE_CURRENT_BINARY_DIR}/${doc}.gz)
endforeach()
add_custom_target(prefpad_docs ALL DEPENDS ${compressedDocs})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/prefpad.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.cfg DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README without its screenshots, which the package does not carry.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(REGEX REPLACE "\n## What it looks like\n.*\n(## Start it\n)" "\n\\1" readme "${readme}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.md "${readme}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME prefpad)
# The boot files: an example of the udev rules among the documents, and in the package only
# (they name /usr/bin/prefpad, and go where the system looks, outside any prefix) the
# service and its settings, a conffile.
install(FILES ${PROJECT_SOURCE_DIR}/boot/60-prefpad.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/boot/prefpad.service DESTINATION /lib/systemd/system
        COMPONENT boot EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/boot/prefpad.default DESTINATION /etc/default RENAME prefpad
        COMPONENT boot EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
# The boot settings are the user's: an upgrade asks before it replaces changed ones.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/conffiles CONTENT "/etc/default/prefpad\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/conffiles)
# One package of every component, the boot files' among them.
set(CPACK_COMPONENTS_ALL Unspecified boot)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME prefpad)
set(CPACK_PACKAGE_CONTACT ${PREFPAD_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen settings editor and launcher for handsets")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "prefpad opens a line-oriented GBK settings file and shows its entries as a\n"
    "two-column list on a small touch or keypad screen. Boolean entries toggle with\n"
    "their check box, text entries are edited in a panel, folder and file entries\n"
    "are chosen in a directory picker. A soft key saves the file; another one exits\n"
    "or starts a follow-on program in prefpad's place, so prefpad can stand in\n"
    "front of an application as its settings screen.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file is GBK: without a CJK font every Chinese character is a box. dpkg-shlibdeps adds
# the libraries to these.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# The VNC screen comes with Qt's extra platform plugins.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
if(debianArch)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debianArch})
endif()
# Read by cpack when it runs: dpkg-shlibdeps looks up the libraries (and the objdump)
# of the architecture named here, not those of the build machine.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackHostArch.cmake)
if(debianArch)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "set(ENV{DEB_HOST_ARCH} @debianArch@)\n" @ONLY)
else()
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT "")
endif()
# The package's binary also loses the compilers' notes, as in Debian's own packages.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/CPackDropComments.cmake)
file(CONFIGURE OUTPUT ${CPACK_PRE_BUILD_SCRIPTS}
     CONTENT [[execute_process(
  COMMAND "@CMAKE_OBJCOPY@" --remove-section=.comment
          "${CPACK_TEMPORARY_DIRECTORY}/ALL_COMPONENTS_IN_ONE@CPACK_PACKAGING_INSTALL_PREFIX@/@CMAKE_INSTALL_BINDIR@/prefpad"
  COMMAND_ERROR_IS_FATAL ANY)
]] @ONLY)
include(CPack)
