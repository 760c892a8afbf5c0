# Puts the packages KIV_PACKAGES (a list) into KIV_PACKAGE_DIRECTORY, then
# writes KIV_DIST_DIR/SHA256SUMS anew: the SHA-256 of every package below
# KIV_DIST_DIR (its path from there, in the order of its bytes, as LC_ALL=C
# sorts), as `sha256sum -c` reads it. Without KIV_PACKAGES it only writes the
# sums. Under a lock, held until this process ends (GUARD FILE crashes a
# script), so that packages made at once each find the others whole.
# Usage: cmake -DKIV_DIST_DIR=DIR [-DKIV_PACKAGE_DIRECTORY=DIR -DKIV_PACKAGES=FILES] -P package_sums.cmake
file(LOCK "${KIV_DIST_DIR}/.SHA256SUMS.lock" GUARD PROCESS TIMEOUT 600)
if(KIV_PACKAGES)
  file(COPY ${KIV_PACKAGES} DESTINATION "${KIV_PACKAGE_DIRECTORY}")
endif()
file(GLOB_RECURSE packages LIST_DIRECTORIES false RELATIVE "${KIV_DIST_DIR}"
     "${KIV_DIST_DIR}/*.deb" "${KIV_DIST_DIR}/*.zip")
list(FILTER packages EXCLUDE REGEX "(^|/)_CPack_Packages/")
list(SORT packages)
set(sums "")
foreach(package IN LISTS packages)
  file(SHA256 "${KIV_DIST_DIR}/${package}" sum)
  string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE "${KIV_DIST_DIR}/SHA256SUMS.new" "${sums}")
file(RENAME "${KIV_DIST_DIR}/SHA256SUMS.new" "${KIV_DIST_DIR}/SHA256SUMS")
