# SPDX-License-Identifier: MIT
# Installation: the headers a host compiles against, the codec's static
# libraries and its shared module, the reference host library, an exported
# CMake package (find_package(QuillonXpm) gives Quillon::xpm_codec,
# Quillon::xpm_codec_shared, Quillon::xpm_codec_headers, Quillon::xpm_host)
# and pkg-config files (quillon-xpm, quillon-xpm-static, quillon-xpm-host).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where the headers go; xpm_options points installed consumers there.
set(xpm_include_dir include/quillon-xpm)
set(xpm_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuillonXpm)

set(xpm_installed_targets xpm_codec xpm_reader xpm_writer xpm_color xpm_code_table xpm_base
                          xpm_codec_headers xpm_host xpm_host_contract xpm_options)
if(TARGET xpm_codec_shared)
  list(APPEND xpm_installed_targets xpm_codec_shared)
endif()
install(TARGETS ${xpm_installed_targets}
  EXPORT QuillonXpmTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${xpm_include_dir}
  FILE_SET generated DESTINATION ${xpm_include_dir})
install(EXPORT QuillonXpmTargets NAMESPACE Quillon:: DESTINATION ${xpm_package_dir})

configure_package_config_file(cmake/QuillonXpmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake INSTALL_DESTINATION ${xpm_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake
              ${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  DESTINATION ${xpm_package_dir})

# The pkg-config files find the prefix from their own place, so the installed
# tree can be moved (installed with cmake --install --prefix, or unpacked from
# the Debian package anywhere). The headers need C++20, which Cflags says.
file(RELATIVE_PATH xpm_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" xpm_pc_to_prefix "${xpm_pc_to_prefix}")
function(xpm_pkg_config name description libs)
  set(xpm_pc_name ${name})
  set(xpm_pc_description ${description})
  set(xpm_pc_libs ${libs})
  configure_file(cmake/quillon-xpm.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
set(xpm_static_libs "-lxpm_codec -lxpm_reader -lxpm_writer -lxpm_base -lxpm_code_table -lxpm_color")
# quillon-xpm is the shared module, or the static libraries in a build without it.
set(xpm_module_libs "${xpm_static_libs}")
if(TARGET xpm_codec_shared)
  set(xpm_module_libs "-lquillon-xpm")
endif()
xpm_pkg_config(quillon-xpm "XPM image codec for the Quillon host imaging toolkit"
               "${xpm_module_libs}")
xpm_pkg_config(quillon-xpm-static "XPM image codec for the Quillon host imaging toolkit, static"
               "${xpm_static_libs}")
xpm_pkg_config(quillon-xpm-host "Reference host for the Quillon XPM codec: streams, bitmap, rows"
               "-lxpm_host")
