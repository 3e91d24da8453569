# Shared by the toolchain files: a cross build against Debian's multiarch Qt 6 packages
# for the triple they name, with the host's own Qt tools (moc, rcc) through QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PREFPAD_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PREFPAD_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PREFPAD_CROSS_TRIPLE})
set(CMAKE_PREFIX_PATH /usr/lib/${PREFPAD_CROSS_TRIPLE}/cmake)
set(QT_HOST_PATH /usr CACHE PATH "Host Qt for moc and rcc")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}-static CACHE STRING "")
