# SPDX-License-Identifier: MIT
# Installation: the codec as a shared module (libquillon-xpm.so.1) and as one
# static library (libquillon-xpm.a), the reference host (libquillon-xpm-host.a),
# the headers under include/quillon-xpm/ (installed by xpm_public_headers), a
# CMake package (find_package(QuillonXpm) gives Quillon::quillon-xpm,
# Quillon::quillon-xpm-static and Quillon::quillon-xpm-host) and pkg-config
# files (quillon-xpm, quillon-xpm-static, quillon-xpm-host). Hosts name the
# headers <quillon-xpm/...> from the include folder above it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(xpm_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuillonXpm)

set(xpm_installed_targets xpm_codec_static xpm_host)
if(TARGET xpm_codec_shared)
  list(APPEND xpm_installed_targets xpm_codec_shared)
endif()
install(TARGETS ${xpm_installed_targets}
  EXPORT QuillonXpmTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QuillonXpmTargets NAMESPACE Quillon:: DESTINATION ${xpm_package_dir})

configure_package_config_file(cmake/QuillonXpmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake INSTALL_DESTINATION ${xpm_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake
              ${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  DESTINATION ${xpm_package_dir})

# The pkg-config files find the prefix from their own place, so the installed
# tree can be moved (installed with cmake --install --prefix); the Debian
# packages name /usr, as pkg-config expects of a system library, so that it
# leaves out the system folders (an unpacked tree is reached with
# PKG_CONFIG_SYSROOT_DIR). They name no language level: the codec's headers
# need C++17 or later, the reference host's C++20 or later, and the host's
# own -std stands.
if(XPM_PC_RELOCATABLE)
  file(RELATIVE_PATH xpm_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" xpm_pc_to_prefix "${xpm_pc_to_prefix}")
  set(xpm_pc_prefix "\${pcfiledir}/${xpm_pc_to_prefix}")
else()
  set(xpm_pc_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
function(xpm_pkg_config name description libs)
  set(xpm_pc_name ${name})
  set(xpm_pc_description ${description})
  set(xpm_pc_libs ${libs})
  configure_file(cmake/quillon-xpm.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
# The static library by its path, since -lquillon-xpm finds the shared module
# beside it.
set(xpm_static_libs "\${libdir}/libquillon-xpm.a")
# quillon-xpm is the shared module, or the static library in a build without it.
set(xpm_module_libs "${xpm_static_libs}")
if(TARGET xpm_codec_shared)
  set(xpm_module_libs "-L\${libdir} -lquillon-xpm")
endif()
xpm_pkg_config(quillon-xpm "XPM image codec for the Quillon host imaging toolkit"
               "${xpm_module_libs}")
xpm_pkg_config(quillon-xpm-static "XPM image codec for the Quillon host imaging toolkit, static"
               "${xpm_static_libs}")
xpm_pkg_config(quillon-xpm-host "Reference host for the Quillon XPM codec: streams, bitmap, rows"
               "-L\${libdir} -lquillon-xpm-host")
