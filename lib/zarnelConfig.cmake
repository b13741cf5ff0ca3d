# The CMake package of an installed zarnel: find_package(zarnel) gives the imported target
# zarnel::zarnel (libzarnel.so with the include directory that holds zarnel/zarnel.h).
include("${CMAKE_CURRENT_LIST_DIR}/zarnelTargets.cmake")
