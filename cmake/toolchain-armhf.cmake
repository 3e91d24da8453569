# Cross build for Debian's armhf (arm-linux-gnueabihf) against the multiarch Qt 6 packages,
# with the host's own Qt tools (moc, rcc) through QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_PREFIX_PATH /usr/lib/arm-linux-gnueabihf/cmake)
set(QT_HOST_PATH /usr CACHE PATH "Host Qt for moc and rcc")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static CACHE STRING "")
