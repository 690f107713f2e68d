#!/bin/sh
# Installs the optional peer of the triangulation benchmark, CGAL, from Debian. Only for
# benchmarking: the build and the tests never need it.
set -e
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends libcgal-dev
