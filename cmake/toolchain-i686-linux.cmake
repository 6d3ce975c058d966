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
# Programs at a fixed address, as the 32-bit Windows programs are: Debian's
# compilers make position-independent executables by default, which on i686
# holds a register for the global offset table and reaches every static table
# through it, and costs the decoder's loop, short of registers there, several
# percent.  Shared libraries still get -fPIC from CMake.
set(CMAKE_C_FLAGS_INIT "-fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-no-pie")
