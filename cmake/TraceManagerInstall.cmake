# Install rules, the CMake package TraceManager, the pkg-config file and the Debian packages.
# Every file belongs to one of three components, one Debian package each: runtime (the shared
# libraries), dev (what a host builds against) and tool (tracectl, its data and documents).
include(CMakePackageConfigHelpers)

set(TRACEMANAGER_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TraceManager
    CACHE STRING "Where the CMake package configuration is installed, below the prefix")
set(TRACEMANAGER_PACKAGE_MAINTAINER "TraceManager developers <tracemanager@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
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

# The versioned files run hosts; the unversioned link name is only for linking a new one.
install(TARGETS tracemanager traceplatform
        EXPORT TraceManagerTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/C_TraceManager.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/C_Trace_Alert.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/TraceManagerExport.h
              ${CMAKE_CURRENT_SOURCE_DIR}/include/TraceManagerDiagnostics.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tracemanager COMPONENT dev)
# The platform interfaces a host calls itself: the diagnostic stream's sink, the current session
# for alerts, the cipher library and the alert-record model. VaultixCore.h is internal.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/platform/debugstream/DebugStream.h
              ${CMAKE_CURRENT_SOURCE_DIR}/platform/mediator/C_SessionManagerMediator.h
              ${CMAKE_CURRENT_SOURCE_DIR}/platform/vaultix/Vaultix.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/traceplatform COMPONENT dev)
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/platform/quillon/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/traceplatform COMPONENT dev
        FILES_MATCHING PATTERN "*.h")
# Every file of config/ (the sample log4cxx configuration, style sheets), listed when installing.
# tracectl finds the style sheet there, relative to its own directory.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/config/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tracemanager COMPONENT tool)

install(EXPORT TraceManagerTargets
        NAMESPACE TraceManager::
        DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/TraceManagerConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfig.cmake
    INSTALL_DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/generated/TraceManagerConfigVersion.cmake
        DESTINATION ${TRACEMANAGER_INSTALL_CMAKEDIR} COMPONENT dev)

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
" COMPONENT dev)
install(FILES ${_tracemanager_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

include(TraceManagerPackaging)
