# Options every target of the project shares: language level, warnings and the
# sanitizer builds. Everything links xpm_options.
add_library(xpm_options INTERFACE)
add_library(Quillon::xpm_options ALIAS xpm_options)
target_compile_features(xpm_options INTERFACE cxx_std_20)
target_compile_options(xpm_options INTERFACE
  $<BUILD_INTERFACE:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion>)
target_include_directories(xpm_options INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
  $<INSTALL_INTERFACE:include/quillon-xpm>)

if(XPM_SANITIZE)
  set(xpm_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
  add_compile_options(${xpm_san_flags})
  add_link_options(${xpm_san_flags})
endif()
if(XPM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# xpm_add_library(name SOURCES... [DEPS targets...])
function(xpm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC xpm_options ${ARG_DEPS})
endfunction()
