# The import benchmark compares our importers with assimp's; nothing else links assimp.
find_package(assimp REQUIRED)
target_link_libraries(${BENCH_TARGET} PRIVATE assimp::assimp)
