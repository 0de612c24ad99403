#pragma once
// The solids' triangles into a Recast heightfield, the very spans that
// rcRasterizeTriangles adds, at less cost for level faces (a box's top and
// bottom): their spans have one height, so only the cells along their edges are
// clipped as Recast clips them, and the cells between are filled at once.

class rcContext;
struct rcHeightfield;

namespace shiver {

/// Takes the arguments of rcRasterizeTriangles and leaves the heightfield as it
/// does, span for span; false when Recast runs out of memory.
bool rasterizeSolidTriangles(rcContext* context, const float* vertices, int vertexCount, const int* triangles,
                             const unsigned char* areas, int triangleCount, rcHeightfield& field, int flagMergeThreshold);

}  // namespace shiver
