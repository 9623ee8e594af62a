# SPDX-License-Identifier: MIT
# Options every target of the project shares: language level, warnings and the
# sanitizer builds. Everything links xpm_options.
add_library(xpm_options INTERFACE)
add_library(Quillon::xpm_options ALIAS xpm_options)
target_compile_features(xpm_options INTERFACE cxx_std_20)
target_compile_options(xpm_options INTERFACE
  $<BUILD_INTERFACE:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion>)
# The project's own files name each other from the source folder
# ("reader/loader.h"); the installed headers are named as a host names them
# ("quillon-xpm/codec/codec.h"), which xpm_public_headers makes work in the
# build folder too.
set(xpm_public_include_dir ${PROJECT_BINARY_DIR}/include)
target_include_directories(xpm_options INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<BUILD_INTERFACE:${xpm_public_include_dir}>
  $<INSTALL_INTERFACE:include>)

if(XPM_SANITIZE)
  set(xpm_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
  add_compile_options(${xpm_san_flags})
  add_link_options(${xpm_san_flags})
endif()
# The source folder as ".", given as one argument, so that a folder whose
# path holds a blank is mapped too: dpkg-buildflags leaves its own mapping out
# for such a path, which CXXFLAGS could not carry.
if(XPM_REPRODUCIBLE_PATHS)
  add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()
if(XPM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Symbols are hidden unless a header marks them (codec/export.h, the
# contract's types in host/quillon_kernel.h), so that the shared codec module
# exports only its public face.
function(xpm_hide_symbols name)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# xpm_add_library(name SOURCES... [DEPS targets...]): one of the project's
# own static libraries. Their links hold in the build only: what is installed
# is the three libraries of xpm_installed_interface, which carry no link to
# these.
function(xpm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(Quillon::${name} ALIAS ${name})
  target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:xpm_options>)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${name} PUBLIC $<BUILD_INTERFACE:${dep}>)
  endforeach()
  xpm_hide_symbols(${name})
endfunction()

# xpm_installed_interface(target export_name standard): a library installed
# and exported as Quillon::<export_name> (the same name in the build, as an
# alias, so that tools/ builds alike in the project and on its own). Its users
# get the include folder above quillon-xpm/ and the language level its
# headers need (17 or 20), never the project's warnings or folders.
function(xpm_installed_interface target export_name standard)
  add_library(Quillon::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${xpm_public_include_dir}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} INTERFACE cxx_std_${standard})
endfunction()

# xpm_public_headers(FILES...): headers installed as
# include/quillon-xpm/<folder>/<file>, where <folder> is the one this
# CMakeLists.txt is in. The build folder gets a link of the same name to each,
# so that they include each other by their installed names in the build too,
# and nothing but these headers is reachable under quillon-xpm/.
function(xpm_public_headers)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(MAKE_DIRECTORY ${xpm_public_include_dir}/quillon-xpm/${folder})
  foreach(header IN LISTS ARGN)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header}
                     ${xpm_public_include_dir}/quillon-xpm/${folder}/${header} SYMBOLIC)
  endforeach()
  install(FILES ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillon-xpm/${folder})
endfunction()
