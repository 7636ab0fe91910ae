# Install rules, the CMake package TraceManager, the pkg-config file and the Debian package.
include(CMakePackageConfigHelpers)

set(TRACEMANAGER_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TraceManager
    CACHE STRING "Where the CMake package configuration is installed, below the prefix")
set(TRACEMANAGER_PACKAGE_MAINTAINER "TraceManager developers <tracemanager@localhost>"
    CACHE STRING "Maintainer field of the Debian package")
option(TRACEMANAGER_INSTALL_RELATIVE_RPATH
       "Let installed binaries find the libraries beside them whatever the prefix" ON)

# The public header holds Poco::Timestamp and Poco::LocalDateTime members, so whoever includes it
# needs POCO Foundation; the other dependencies stay inside the shared library.
target_link_libraries(tracemanager INTERFACE Poco::Foundation)

if(TRACEMANAGER_INSTALL_RELATIVE_RPATH)
    # $ORIGIN keeps an installed tree relocatable: cmake --install --prefix chooses the prefix
    # after the build, when an absolute run path could no longer follow it.
    file(RELATIVE_PATH _tracemanager_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(tracemanager traceplatform PROPERTIES INSTALL_RPATH "$ORIGIN")
    if(TARGET tracectl)
        get_target_property(_tracectl_rpath tracectl INSTALL_RPATH)
        if(NOT _tracectl_rpath)
            set_target_properties(tracectl PROPERTIES
                                  INSTALL_RPATH "$ORIGIN/${_tracemanager_bin_to_lib}")
        endif()
    endif()
endif()

install(TARGETS tracemanager traceplatform
        EXPORT TraceManagerTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/C_TraceManager.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/C_Trace_Alert.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/TraceManagerExport.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tracemanager)
# The platform interfaces a host calls itself: the diagnostic stream's sink, the current session
# for alerts, the cipher library and the alert-record model. VaultixCore.h is internal.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/platform/debugstream/DebugStream.h
              ${CMAKE_CURRENT_SOURCE_DIR}/platform/mediator/C_SessionManagerMediator.h
              ${CMAKE_CURRENT_SOURCE_DIR}/platform/vaultix/Vaultix.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/traceplatform)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/platform/quillon/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/traceplatform
        FILES_MATCHING PATTERN "*.h")
# Every file of config/ (the sample log4cxx configuration, style sheets), listed when installing.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/config/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tracemanager)

install(EXPORT TraceManagerTargets
        NAMESPACE TraceManager::
        DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/TraceManagerConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfig.cmake
    INSTALL_DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfigVersion.cmake
        DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR})

# pkg-config file. Its prefix is only known when installing (cmake --install --prefix, CPack's
# staging), so the file is written then; everything else is filled in now.
foreach(_dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
        set(TRACEMANAGER_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
    else()
        set(TRACEMANAGER_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
    endif()
endforeach()
set(TRACEMANAGER_PC_PREFIX "@TRACEMANAGER_PC_PREFIX@")
set(_tracemanager_pc_stage ${CMAKE_CURRENT_BINARY_DIR}/generated/tracemanager.pc.stage)
set(_tracemanager_pc ${CMAKE_CURRENT_BINARY_DIR}/generated/tracemanager.pc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/tracemanager.pc.in ${_tracemanager_pc_stage}
               @ONLY)
install(CODE "
    set(TRACEMANAGER_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${_tracemanager_pc_stage}\" \"${_tracemanager_pc}\" @ONLY)
")
install(FILES ${_tracemanager_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian package: cpack -G DEB in the build directory. Left to the enclosing project when this
# one is built as part of another.
if(TRACEMANAGER_IS_TOP_LEVEL)
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME tracemanager)
    set(CPACK_PACKAGE_VENDOR "TraceManager developers")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
    string(JOIN " " CPACK_PACKAGE_DESCRIPTION
        "Records a diagnostic engine's trace through log4cxx and turns it into one finished XML"
        "trace file per trace, kept in a bounded registry. Holds the shared libraries, their"
        "headers, the CMake package and pkg-config file, the tracectl command-line host and a"
        "sample log4cxx configuration.")
    set(CPACK_PACKAGE_CONTACT "${TRACEMANAGER_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_NAME tracemanager)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRACEMANAGER_PACKAGE_MAINTAINER}")
    set(CPACK_DEBIAN_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The package's own libraries, which dpkg-shlibdeps must not look for in other packages.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
    # Building a host against the headers, the CMake package or the pkg-config file needs these.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpoco-dev, liblog4cxx-dev, libxml2-dev, libsodium-dev")
    include(CPack)
endif()
