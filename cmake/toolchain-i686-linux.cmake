# The host suite at the product's word size: every host program and test
# built as a 32-bit (i686) Linux program with Debian's i686 compilers, which
# find the i386 libraries (Tcl/Tk, X11, GoogleTest) in their multiarch
# folders beside the amd64 ones.  The x86_64 kernel runs these programs
# directly, so the build is treated as a native one: the tests are built
# and run, and mkico and mkdist run from the build itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CROSSCOMPILING FALSE)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
