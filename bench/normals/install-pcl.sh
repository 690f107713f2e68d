#!/bin/sh
# Installs the optional peer of the normal-vector and voxel-thinning benchmarks, PCL, from Debian.
# Only for benchmarking: the build and the tests never need it.
set -e
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends libpcl-dev
# PCL brings the MPI build of HDF5, which would take over pkg-config's hdf5; the project uses the
# serial one.
$SUDO update-alternatives --set hdf5.pc /usr/lib/x86_64-linux-gnu/pkgconfig/hdf5-serial.pc
