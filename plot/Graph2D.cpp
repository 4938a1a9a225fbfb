/*
 * Keeps a plot's axes and its list of drawable items. An item enters its owner's list on
 * construction, starting out on the first axis of each direction, and leaves it on destruction. So
 * the plot needs both axes before its first item, and must still exist when an item is destroyed.
 */
#include "plot/Graph2D.h"

#include <algorithm>

#include "numeric/OutputFile.h"

TRenderObj::TRenderObj(TGraph2D& owner)
    : Owner(&owner), XAxis(owner.XAxes[0].get()), YAxis(owner.YAxes[0].get()) {
    owner.Items.push_back(this);
}

TRenderObj::~TRenderObj() {
    auto& items = Owner->Items;
    if (const auto it = std::find(items.begin(), items.end(), this); it != items.end()) items.erase(it);
}

TGraph2D::TGraph2D(int width, int height)
    : W(std::max(width, 0)),
      H(std::max(height, 0)),
      KeyTimer(std::make_unique<TKeyTimer>()),
      KeyCatcher(std::make_unique<TKeyCatcher>()),
      Alive(std::make_shared<int>(0)) {
    Bitmap.SetSize(W, H);
    AddAxis(0);
    AddAxis(1);
}

TGraph2D::~TGraph2D() {
    Alive.reset();
    while (!Items.empty()) delete Items.back();  // each one leaves Items itself
    while (!XAxes.empty()) XAxes.pop_back();
    while (!YAxes.empty()) YAxes.pop_back();
    Bitmap.SetSize(0, 0);
}

TAxis* TGraph2D::AddAxis(std::int32_t kind) {
    // Kind 1 is vertical; any other value gives a horizontal axis.
    auto& axes = kind == 1 ? YAxes : XAxes;
    axes.push_back(std::unique_ptr<TAxis>(new TAxis(kind, *this)));
    // The list holds pointers, so this address stays valid when a later call makes the list grow.
    return axes.back().get();
}

void TGraph2D::SetSize(int width, int height) {
    W = std::max(width, 0);
    H = std::max(height, 0);
}

bool TMemoryStream::SaveToFile(const std::string& path, std::string& error) const {
    return WriteFileAtomically(path, Data, error);
}
