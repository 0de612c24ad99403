#include "platform/services/nav_spans.h"

#include <Recast.h>
#include <RecastAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace shiver {
namespace {

// A polygon being clipped, each point `Dims` floats (x and z, or x alone).
// Recast's clip of a triangle makes at most seven points; room for more.
constexpr int kMaxPoints = 12;
template <int Dims>
struct Polygon {
    float points[kMaxPoints][Dims];
    int count = 0;
};

// Divides `in` at the line where coordinate `axis` is `line`, as Recast divides
// it (the same operations in the same order, so the same floats): `below` gets
// the piece on the low side, `beyond` the rest, a point on the line both.
// Returns how many points were made where an edge crosses the line.
template <int Dims>
int divide(const Polygon<Dims>& in, float line, int axis, Polygon<Dims>& below, Polygon<Dims>& beyond) {
    float distance[kMaxPoints];
    for (int i = 0; i < in.count; ++i) distance[i] = line - in.points[i][axis];
    below.count = beyond.count = 0;
    int crossings = 0;
    auto append = [](Polygon<Dims>& to, const float* point) {
        std::copy(point, point + Dims, to.points[to.count++]);
    };
    for (int a = 0, b = in.count - 1; a < in.count; b = a++) {
        const float da = distance[a], db = distance[b];
        if ((da >= 0) != (db >= 0)) {
            const float s = db / (db - da);
            float cut[Dims];
            for (int d = 0; d < Dims; ++d) cut[d] = in.points[b][d] + (in.points[a][d] - in.points[b][d]) * s;
            append(below, cut);
            append(beyond, cut);
            ++crossings;
            if (da > 0) append(below, in.points[a]);
            else if (da < 0) append(beyond, in.points[a]);
        } else {
            if (da >= 0) append(below, in.points[a]);
            if (da <= 0) append(beyond, in.points[a]);
        }
    }
    return crossings;
}

// A span from the field's pools, which rcFreeHeightField frees.
rcSpan* takeSpan(rcHeightfield& field) {
    if (!field.freelist) {
        auto* pool = static_cast<rcSpanPool*>(rcAlloc(sizeof(rcSpanPool), RC_ALLOC_PERM));
        if (!pool) return nullptr;
        pool->next = field.pools;
        field.pools = pool;
        for (int i = RC_SPANS_PER_POOL - 1; i >= 0; --i) {
            pool->items[i].next = field.freelist;
            field.freelist = &pool->items[i];
        }
    }
    rcSpan* span = field.freelist;
    field.freelist = span->next;
    return span;
}

// Adds a span to a cell as Recast does: merged with every span of the cell that
// it meets or touches, taking the higher area of one whose top is within the
// threshold of the merged top.
bool addSpan(rcHeightfield& field, int x, int z, unsigned low, unsigned high, unsigned char area, int threshold) {
    rcSpan* span = takeSpan(field);
    if (!span) return false;
    span->smin = low;
    span->smax = high;
    span->area = area;
    rcSpan** cell = &field.spans[x + z * field.width];
    rcSpan* before = nullptr;
    rcSpan* at = *cell;
    while (at && at->smin <= span->smax) {
        if (at->smax < span->smin) {
            before = at;
            at = at->next;
            continue;
        }
        span->smin = std::min(span->smin, at->smin);
        span->smax = std::max(span->smax, at->smax);
        if (std::abs(static_cast<int>(span->smax) - static_cast<int>(at->smax)) <= threshold)
            span->area = std::max(span->area, at->area);
        rcSpan* next = at->next;
        at->next = field.freelist;
        field.freelist = at;
        (before ? before->next : *cell) = next;
        at = next;
    }
    rcSpan*& link = before ? before->next : *cell;
    span->next = link;
    link = span;
    return true;
}

// The cells of level triangles, marked as Recast's clipping gives them a span.
class LevelCells {
public:
    explicit LevelCells(const rcHeightfield& field)
        : field_(field), inverseCell_(1.0f / field.cs), marks_(static_cast<size_t>(field.width) * field.height) {}

    void markTriangle(const float* v0, const float* v1, const float* v2) {
        const float* corners[3] = {v0, v1, v2};
        float low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min({v0[axis], v1[axis], v2[axis]});
            high[axis] = std::max({v0[axis], v1[axis], v2[axis]});
            if (low[axis] > field_.bmax[axis] || high[axis] < field_.bmin[axis]) return;
        }
        const int depth = field_.height;
        const int z0 = std::clamp(static_cast<int>((low[2] - field_.bmin[2]) * inverseCell_), 0, depth - 1);
        const int z1 = std::clamp(static_cast<int>((high[2] - field_.bmin[2]) * inverseCell_), 0, depth - 1);
        Polygon<2> rest, row, next;
        for (const float* c : corners) rest.points[rest.count++][0] = c[0], rest.points[rest.count - 1][1] = c[2];
        for (int z = z0; z <= z1; ++z) {
            const float cellZ = field_.bmin[2] + static_cast<float>(z) * field_.cs;
            divide(rest, cellZ + field_.cs, 1, row, next);
            rest = next;
            if (row.count >= 3) markRow(row, z);
        }
    }

    /// Adds the span to every marked cell and clears the marks.
    bool addSpans(rcHeightfield& field, unsigned low, unsigned high, unsigned char area, int flagMergeThreshold) {
        for (int z = markedLow_[1]; z <= markedHigh_[1]; ++z)
            for (int x = markedLow_[0]; x <= markedHigh_[0]; ++x) {
                unsigned char& mark = marks_[x + static_cast<size_t>(z) * field.width];
                if (!mark) continue;
                mark = 0;
                if (!addSpan(field, x, z, low, high, area, flagMergeThreshold)) return false;
            }
        markedLow_[0] = markedLow_[1] = std::numeric_limits<int>::max();
        markedHigh_[0] = markedHigh_[1] = -1;
        return true;
    }

private:
    float lineAfterColumn(int x) const {
        const float cellX = field_.bmin[0] + static_cast<float>(x) * field_.cs;
        return cellX + field_.cs;
    }

    void mark(int x0, int x1, int z) {
        std::fill(&marks_[x0 + static_cast<size_t>(z) * field_.width], &marks_[x1 + static_cast<size_t>(z) * field_.width] + 1, 1);
        markedLow_[0] = std::min(markedLow_[0], x0);
        markedLow_[1] = std::min(markedLow_[1], z);
        markedHigh_[0] = std::max(markedHigh_[0], x1);
        markedHigh_[1] = std::max(markedHigh_[1], z);
    }

    // Recast clips the row's polygon column by column, each time dividing what
    // is left beyond the last line. Once a division made two points on its line
    // (so what is left has two points a cell short of the next line), every
    // column whose far line falls short of the polygon's last point gets a piece
    // of at least four points: those columns are marked without clipping. What
    // is left at the last of them is the row's polygon divided there at once:
    // the same points beyond, the points on the line the same within rounding,
    // which the further lines, a cell away, divide alike.
    void markRow(const Polygon<2>& row, int z) {
        Polygon<1> whole;
        whole.count = row.count;
        float minX = row.points[0][0], maxX = row.points[0][0];
        for (int i = 0; i < row.count; ++i) {
            whole.points[i][0] = row.points[i][0];
            minX = std::min(minX, row.points[i][0]);
            maxX = std::max(maxX, row.points[i][0]);
        }
        const int width = field_.width;
        int x0 = static_cast<int>((minX - field_.bmin[0]) * inverseCell_);
        int x1 = static_cast<int>((maxX - field_.bmin[0]) * inverseCell_);
        x0 = std::clamp(x0, 0, width - 1);
        x1 = std::clamp(x1, 0, width - 1);
        Polygon<1> rest = whole, piece, next;
        int crossings = 0;
        for (int x = x0; x <= x1;) {
            if (crossings >= 2) {
                int end = std::max(x, static_cast<int>((maxX - field_.bmin[0]) * inverseCell_) - 1);
                while (end > x && lineAfterColumn(end - 1) >= maxX) --end;
                while (end <= x1 && lineAfterColumn(end) < maxX) ++end;
                if (end > x) {
                    mark(x, std::min(end, x1 + 1) - 1, z);
                    if (end > x1) return;
                    divide(whole, lineAfterColumn(end - 1), 0, piece, rest);
                    x = end;
                    crossings = 0;
                    continue;
                }
            }
            crossings = divide(rest, lineAfterColumn(x), 0, piece, next);
            rest = next;
            if (piece.count >= 3) mark(x, x, z);
            ++x;
        }
    }

    const rcHeightfield& field_;
    const float inverseCell_;
    std::vector<unsigned char> marks_;
    int markedLow_[2] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    int markedHigh_[2] = {-1, -1};
};

}  // namespace

bool rasterizeSolidTriangles(rcContext* context, const float* vertices, int vertexCount, const int* triangles,
                             const unsigned char* areas, int triangleCount, rcHeightfield& field, int flagMergeThreshold) {
    auto corner = [&](int triangle, int i) { return &vertices[triangles[triangle * 3 + i] * 3]; };
    auto height = [&](int triangle) { return corner(triangle, 0)[1]; };
    auto level = [&](int triangle) {
        return corner(triangle, 1)[1] == height(triangle) && corner(triangle, 2)[1] == height(triangle);
    };
    std::optional<LevelCells> cells;
    const float fieldHeight = field.bmax[1] - field.bmin[1];
    const float inverseCellHeight = 1.0f / field.ch;
    for (int first = 0; first < triangleCount;) {
        // What is not level goes to Recast as it stands.
        int last = first;
        while (last < triangleCount && !level(last)) ++last;
        if (last > first && !rcRasterizeTriangles(context, vertices, vertexCount, triangles + first * 3, areas + first,
                                                  last - first, field, flagMergeThreshold))
            return false;
        if (last == triangleCount) break;
        // Level triangles one after another at one height and of one area add the
        // same span to each cell: the second adds nothing to what the first made.
        first = last;
        while (last < triangleCount && level(last) && height(last) == height(first) && areas[last] == areas[first]) ++last;
        // Recast clamps each piece's span into the field's height, or leaves it out.
        float spanLow = height(first) - field.bmin[1], spanHigh = spanLow;
        if (spanHigh >= 0 && spanLow <= fieldHeight) {
            spanLow = std::max(spanLow, 0.0f);
            spanHigh = std::min(spanHigh, fieldHeight);
            const int low = std::clamp(static_cast<int>(std::floor(spanLow * inverseCellHeight)), 0, RC_SPAN_MAX_HEIGHT);
            const int high = std::clamp(static_cast<int>(std::ceil(spanHigh * inverseCellHeight)), low + 1, RC_SPAN_MAX_HEIGHT);
            if (!cells) cells.emplace(field);
            for (int t = first; t < last; ++t) cells->markTriangle(corner(t, 0), corner(t, 1), corner(t, 2));
            if (!cells->addSpans(field, low, high, areas[first], flagMergeThreshold))
                return false;
        }
        first = last;
    }
    return true;
}

}  // namespace shiver
