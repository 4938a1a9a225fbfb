#include <cmath>

#include "plot/ColorMap.h"
#include "plot/Graph2D.h"
#include "numeric/numberformat.h"

namespace {

// A colour map's table: its axes' captions and its own, then one row per
// cell in the order of its values (x running fastest).
bool ExportCells(const TColorMap& map, TMemoryStream& stream, std::string& error) {
    if (!map.Valid()) {
        error = "The colour map's grid does not fit its values";
        return false;
    }
    stream.Write(map.XAxis->Caption + "\t" + map.YAxis->Caption + "\t" + map.Caption + "\r\n");
    const std::size_t nx = map.X.size();
    for (std::size_t iy = 0; iy < map.Y.size(); ++iy)
        for (std::size_t ix = 0; ix < nx; ++ix)
            stream.Write(FormatGeneral(map.X[ix], 15) + "\t" + FormatGeneral(map.Y[iy], 15) + "\t" +
                         FormatGeneral(map.Values[iy * nx + ix], 15) + "\r\n");
    return true;
}

}  // namespace

bool TGraph2D::ExportTable(TMemoryStream& stream, int rows, std::string& error) {
    if (XAxes.size() != 1) {
        error = "Export for more than one X-Axis not implemented!";
        return false;
    }
    // A plot holding a colour map is a table of its cells, not of curves.
    for (TRenderObj* item : Items)
        if (const auto* map = dynamic_cast<const TColorMap*>(item)) return ExportCells(*map, stream, error);

    // Curves of one name form one column: each circuit state contributes its
    // own piece of "i_1", defined only on its interval.
    std::vector<std::vector<TFunction*>> groups;
    for (TRenderObj* item : Items) {
        auto* function = dynamic_cast<TFunction*>(item);
        if (function == nullptr) continue;
        std::vector<TFunction*>* group = nullptr;
        if (!function->Name.empty())
            for (auto& g : groups)
                if (g.front()->Name == function->Name) {
                    group = &g;
                    break;
                }
        if (group != nullptr)
            group->push_back(function);
        else
            groups.push_back({function});
    }

    const TAxis& axis = *XAxes[0];
    if (axis.Logarithmic && !(axis.ViewMin > 0 && axis.ViewMin < axis.ViewMax && std::isfinite(axis.ViewMax))) {
        error = "The logarithmic axis' range does not lie above 0";
        return false;
    }
    std::string line = axis.Caption;
    for (const auto& g : groups) line += "\t" + g.front()->Name;
    stream.Write(line + "\r\n");

    // Fewer than one interval would make the spacing 0/0: a single row at
    // the left end of the view then.
    const int intervals = rows < 1 ? 0 : rows;
    // On a logarithmic axis the rows are evenly spaced in decades, as the
    // columns are: each decade gets its share of them.
    const double lo = axis.ToScale(axis.ViewMin), hi = axis.ToScale(axis.ViewMax);
    for (int i = 0; i <= intervals; ++i) {
        // The last row is the range's end itself: (n·w)/n can round one step
        // beyond it, where a curve that ends there has no value.
        const double x = intervals == 0     ? axis.ViewMin
                         : i == intervals   ? axis.ViewMax
                         : axis.Logarithmic ? axis.FromScale((i * (hi - lo)) / intervals + lo)
                                            : (i * (axis.ViewMax - axis.ViewMin)) / intervals + axis.ViewMin;
        line = FormatGeneral(x, 15);
        for (const auto& g : groups) {
            // At a boundary shared by two states the earlier curve wins.
            double v = Undefined;
            for (TFunction* member : g) {
                v = member->Fn ? member->Fn->Eval(x) : Undefined;
                if (!IsUndefined(v)) break;
            }
            line += "\t" + FormatGeneral(v, 15);
        }
        stream.Write(line + "\r\n");
    }
    return true;
}
