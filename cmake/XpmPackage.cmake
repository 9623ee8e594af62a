# SPDX-License-Identifier: MIT
# The Debian package (cpack -G DEB in the build folder): everything the
# install rules put in place (the shared module and the static libraries,
# headers, CMake and pkg-config files, xpmconv and its manual page) under
# /usr, with the library dependencies dpkg-shlibdeps finds.
set(CPACK_PACKAGE_NAME quillon-xpm)
set(CPACK_PACKAGE_VENDOR "Quillon XPM developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XPM image codec plug-in for the Quillon host imaging toolkit")
set(CPACK_PACKAGE_DESCRIPTION
    "The codec as a shared module (libquillon-xpm.so.1, loadable with dlopen) and as static
libraries, the reference host library, headers, CMake and pkg-config files, and the
xpmconv command-line host.")
set(CPACK_PACKAGE_CONTACT "Quillon XPM developers <quillon-xpm@invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
