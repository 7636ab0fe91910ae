# The Debian packages, built by `cpack -G DEB` in the build directory, in the layout of Debian's
# own library packages (liblog4cxx15 / liblog4cxx-dev):
#   libtracemanager1     the two shared libraries (component runtime)
#   libtracemanager-dev  headers, CMake package, pkg-config file, link names (component dev)
#   tracectl             the command-line host, its man page, completions, data and docs (tool)
# Each package carries its copyright file and Debian changelog; the documents are installed by
# cmake --install as well, so an installed tree looks the same with or without the packages.
#
# lintian (run by tests/scripts/test_install.sh) reports no error. The warnings that remain,
# and why they stay:
#   maintscript-calls-ldconfig (libtracemanager1, postinst and postrm): CPack writes these
#     scripts, calling ldconfig, for every package with a library in /usr/lib and offers no
#     switch to leave them out; the package also carries the "activate-noawait ldconfig"
#     trigger that Debian asks for, so the calls are redundant but harmless.
#   initial-upload-closes-no-bugs (each package's changelog): the packages are built for our
#     own machines, not uploaded to Debian, so there is no ITP bug for the first entry to close.
# lintian -I adds informational tags only: hardening-no-bindnow and hardening-no-fortify-functions
# (the build takes its flags from CMake, not from dpkg-buildflags), no-symbols-control-file
# (shlibs suffice for a library whose exports are one class) and binary-has-unneeded-section.

set(TRACEMANAGER_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(_tm_deb_version "${PROJECT_VERSION}-${TRACEMANAGER_DEB_RELEASE}")
set(_tm_soversion 1)
set(_tm_runtime_package libtracemanager${_tm_soversion})
set(_tm_dev_package libtracemanager-dev)
set(_tm_tool_package tracectl)

# Debian wants the changelog and the man page compressed with gzip -9, without a time stamp
# (-n), so that a rebuild gives the same bytes.
set(_tm_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
find_program(TRACEMANAGER_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_tm_generated}/changelog.Debian.gz
    COMMAND ${TRACEMANAGER_GZIP} -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
            > ${_tm_generated}/changelog.Debian.gz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog VERBATIM)
set(_tm_package_files ${_tm_generated}/changelog.Debian.gz)
if(TARGET tracectl)
    # The man page names the version it describes.
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/docs/tracectl.1 ${_tm_generated}/tracectl.1 @ONLY)
    add_custom_command(OUTPUT ${_tm_generated}/tracectl.1.gz
        COMMAND ${TRACEMANAGER_GZIP} -9nc ${_tm_generated}/tracectl.1
                > ${_tm_generated}/tracectl.1.gz
        DEPENDS ${_tm_generated}/tracectl.1 VERBATIM)
    list(APPEND _tm_package_files ${_tm_generated}/tracectl.1.gz)
endif()
add_custom_target(tracemanager_package_files ALL DEPENDS ${_tm_package_files})

# /usr/share/doc/<package>/{copyright,changelog.Debian.gz} for each package.
foreach(_tm_component runtime dev tool)
    if(_tm_component STREQUAL "tool" AND NOT TARGET tracectl)
        continue()
    endif()
    string(TOUPPER ${_tm_component} _tm_upper)
    set(_tm_package ${_tm_${_tm_component}_package})
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright
                  ${_tm_generated}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_tm_package} COMPONENT ${_tm_component})
endforeach()

if(TARGET tracectl)
    install(FILES ${_tm_generated}/tracectl.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/completion/tracectl
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/completion/_tracectl
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT tool)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/tools/completion/tracectl.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT tool)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_SOURCE_DIR}/docs/tracectl.md
                  ${CMAKE_CURRENT_SOURCE_DIR}/docs/viewer.md
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_tm_tool_package} COMPONENT tool)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/examples/diagnostic-session.trace
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_tm_tool_package}/examples COMPONENT tool)
endif()

# Left to the enclosing project when this one is built as part of another.
if(NOT TRACEMANAGER_IS_TOP_LEVEL)
    return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tracemanager)
set(CPACK_PACKAGE_VENDOR "TraceManager developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TRACEMANAGER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
if(TARGET tracectl)
    list(APPEND CPACK_COMPONENTS_ALL tool)
endif()
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TRACEMANAGER_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRACEMANAGER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on Debian's libraries come from dpkg-shlibdeps; the packages' own libraries are
# in the build tree, where it must not look for their owners.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
# Strips the binaries and puts their debug symbols into -dbgsym packages (.ddeb), as Debian's
# own builds do: the three packages install no debug information.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Descriptions: a synopsis, then lines that stay within 80 characters once indented.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_tm_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Installed in the multiarch directory, so the libraries of two architectures can coexist.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "trace manager for a vehicle diagnostic engine - shared libraries
The trace manager records what a vehicle diagnostic engine does during a
trace through log4cxx and turns each trace into one finished, self-contained
XML trace file, kept in a bounded registry and handed to the host's
publication and upload callbacks. Messages can be enciphered one by one.
.
This package holds the shared libraries libtracemanager and libtraceplatform.")
# CPackDeb has no per-package switch: only packages that hold a shared library get a shlibs file.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Debian's libraries register with ldconfig through this trigger.
file(WRITE ${_tm_generated}/deb-runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${_tm_generated}/deb-runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${_tm_dev_package})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The public header includes POCO Foundation's date types; nothing else reaches a host's
# compiler. tracectl holds the sample log4cxx configuration a host starts from.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${_tm_runtime_package} (= ${_tm_deb_version}), libpoco-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS ${_tm_tool_package})
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "trace manager for a vehicle diagnostic engine - development files
The trace manager records what a vehicle diagnostic engine does during a
trace through log4cxx and turns each trace into one finished, self-contained
XML trace file, kept in a bounded registry.
.
This package holds the headers, the CMake package TraceManager and the
pkg-config file tracemanager needed to build a host of the trace manager.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${_tm_tool_package})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${_tm_runtime_package} (= ${_tm_deb_version})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "command-line host of the vehicle diagnostic trace manager
tracectl records a whole trace through the trace manager from a script,
lists the registry of finished trace files, enciphers and deciphers traces,
and renders a trace as a self-contained HTML page.
.
This package also holds a sample log4cxx configuration and the style sheet of
the trace viewer.")

# The version a dependency names must be the one CPack writes.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
# CPackDeb puts this summary before each package's own description unless it is CPack's
# default text: each package's first line above is its own synopsis.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
include(CPack)
