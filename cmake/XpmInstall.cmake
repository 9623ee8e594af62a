# Installation: the headers a host compiles against, the codec's static
# libraries, an exported CMake package (find_package(QuillonXpm) gives
# Quillon::xpm_codec) and a pkg-config file (quillon-xpm.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where xpm_options points installed consumers for the headers.
set(xpm_include_dir include/quillon-xpm)
set(xpm_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuillonXpm)

# codec.h includes the host contract; result_code.h only the standard library.
install(FILES host/quillon_kernel.h DESTINATION ${xpm_include_dir}/host)
install(FILES codec/codec.h codec/result_code.h DESTINATION ${xpm_include_dir}/codec)

install(TARGETS xpm_codec xpm_reader xpm_writer xpm_color xpm_code_table xpm_base
                xpm_host_contract xpm_options
  EXPORT QuillonXpmTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT QuillonXpmTargets NAMESPACE Quillon:: DESTINATION ${xpm_package_dir})

configure_package_config_file(cmake/QuillonXpmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake INSTALL_DESTINATION ${xpm_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillonXpmConfig.cmake
              ${PROJECT_BINARY_DIR}/QuillonXpmConfigVersion.cmake
  DESTINATION ${xpm_package_dir})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved (and installed with cmake --install --prefix).
file(RELATIVE_PATH xpm_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" xpm_pc_to_prefix "${xpm_pc_to_prefix}")
configure_file(cmake/quillon-xpm.pc.in ${PROJECT_BINARY_DIR}/quillon-xpm.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillon-xpm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET xpmconv)
  install(TARGETS xpmconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# An outside program built against the installed package, through the CMake
# package and through pkg-config. It is installed into a prefix inside the
# build tree and built with the same compiler and sanitizer flags.
if(XPM_BUILD_TESTS)
  get_directory_property(xpm_global_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  string(JOIN " " xpm_consumer_flags ${xpm_global_options})
  add_test(NAME package_consumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DPREFIX=${PROJECT_BINARY_DIR}/consumer/prefix
      -DCONSUMER_SOURCE=${PROJECT_SOURCE_DIR}/tests/consumer
      -DCONSUMER_BUILD=${PROJECT_BINARY_DIR}/consumer/build
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX=${CMAKE_CXX_COMPILER}
      -DFLAGS=${xpm_consumer_flags}
      -P ${PROJECT_SOURCE_DIR}/tests/consumer/run_consumer.cmake)
  set_tests_properties(package_consumer PROPERTIES TIMEOUT 300)
endif()
