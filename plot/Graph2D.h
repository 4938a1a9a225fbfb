// The plot control's model: axes, drawable items, the off-screen bitmap and
// everything drawn into it. Plain C++; a window toolkit shows the bitmap and
// feeds events in (plot/qt/ for Qt), the batch tool uses it without a display.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "numeric/siformat.h"
#include "plot/Bitmap.h"
#include "numeric/rootfinder.h"

struct TFloatPoint {
    double X = 0;
    double Y = 0;
};
using TFunctionBuff = std::vector<TFloatPoint>;

class TGraph2D;

// Modifier keys of a key or mouse event.
enum TShiftFlag : std::uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
using TShiftState = std::uint32_t;

// Virtual key codes of the arrow keys.
constexpr int VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40;

// The timer that repeats keyboard pan and zoom. This base only records its
// state; a window shell derives from it to run a real timer that calls
// TGraph2D::KeyTimerTick.
class TKeyTimer {
public:
    virtual ~TKeyTimer() = default;
    virtual void SetEnabled(bool enabled) { Enabled_ = enabled; }
    bool Enabled() const { return Enabled_; }
    int Interval() const { return 40; }  // ms

private:
    bool Enabled_ = false;
};

// The invisible child that holds the keyboard focus for the plot. Inert here;
// a window shell supplies a focusable widget.
class TKeyCatcher {
public:
    virtual ~TKeyCatcher() = default;
    virtual bool HasFocus() const { return false; }
    virtual void SetFocus() {}
};

class TAxis {
public:
    TGraph2D* Owner;
    double DataMin = 0.0;     // data range drawn against this axis by the last Redraw
    double DataMax = 0.0;
    double DragOrigin = 0.0;  // ViewMin when a mouse drag started
    double ViewMin = -1.0;
    double ViewMax = 1.0;
    TColor Color = clBlack;   // axis, labels and the curves drawn against it
    double Position = 0.0;    // where the axis line lies, in values of the other direction's first axis
    std::int32_t Kind;        // 1 = vertical, anything else = horizontal
    std::string Caption;
    std::string Unit;  // drawn after the caption ("t [s]"), and the unit of readings against this axis
    bool PlainNumbers = false;  // tick labels without SI prefix (a ratio reads 0.5, not 500m)
    bool Visible = true;        // drawn (a hidden axis still scales what is drawn against it)
    // Pixels linear in log10 of the value (a frequency response's frequency
    // axis), ticked at the decades. ViewMin and ViewMax stay values, both
    // above 0; a value of 0 or below has no place and lies far off the plot.
    bool Logarithmic = false;

    bool Vertical() const { return Kind == 1; }
    // PixelToValue of every column, filled by Redraw for the items it draws
    // (the same numbers, computed once instead of once per curve).
    std::vector<double> ColumnValues;

    int ValueToPixel(double value) const;
    double PixelToValue(int pixel) const;
    // The coordinate pixels are linear in: the value itself, or on a
    // logarithmic axis its log10 (-inf for every value of 0 or below, which
    // lie beyond the low end). FromScale is the way back.
    double ToScale(double value) const;
    double FromScale(double scaled) const;
    // Whether a value has a place on the axis: every one but NaN on a linear
    // axis, those above 0 on a logarithmic one.
    bool Placeable(double value) const { return Logarithmic ? value > 0 : !std::isnan(value); }
    void Draw();
    void FitToData();

private:
    friend class TGraph2D;
    TAxis(std::int32_t kind, TGraph2D& owner) : Owner(&owner), Kind(kind) {}
};

// A drawable item. It registers with its control on construction and leaves
// it on destruction, so either its creator (through TItemPtr) or the control
// (when it is destroyed itself) may delete it, whichever comes first.
class TRenderObj {
public:
    explicit TRenderObj(TGraph2D& owner);
    virtual ~TRenderObj();
    TRenderObj(const TRenderObj&) = delete;
    TRenderObj& operator=(const TRenderObj&) = delete;

    virtual void Draw() = 0;

    TGraph2D* Owner;
    TAxis* XAxis;
    TAxis* YAxis;
    bool Visible = true;
};

// Line patterns of all item kinds: 0 solid, 1 dashed (3 on, 3 off), 2 dotted.
constexpr std::int32_t StyleSolid = 0, StyleDashed = 1, StyleDotted = 2, StyleDashDot = 3;

class TLine : public TRenderObj {
public:
    explicit TLine(TGraph2D& owner) : TRenderObj(owner) {}
    void Draw() override;

    bool AutoRange = false;  // points inside the horizontal view widen the vertical data range
    TFunctionBuff Points;
    std::int32_t Style = StyleSolid;
    // A family of curves against one axis needs colours of its own; without
    // one the line takes its axis' colour.
    std::optional<TColor> Color;
    std::string Name;  // named lines are read off by the readout
};

class TFunction : public TRenderObj {
public:
    TFunction(TGraph2D& owner, std::unique_ptr<IFunction> fn) : TRenderObj(owner), Fn(std::move(fn)) {}
    void Draw() override;

    TFunctionBuff Samples;  // one cached sample per pixel column
    std::unique_ptr<IFunction> Fn;
    std::string Name;       // curve name and export column title
    std::int32_t Style = StyleSolid;
};

class TBar : public TRenderObj {
public:
    TBar(TGraph2D& owner, std::int32_t kind) : TRenderObj(owner), Kind(kind) {}
    void Draw() override;

    std::int32_t Kind;  // 1 = vertical line at x = Value, anything else = horizontal at y = Value
    std::int32_t Style = StyleSolid;
    double Value = 0.0;
    std::optional<TColor> Color;  // else the colour of what was drawn before it
};

// The creator's owning handle of an item. Deletes the item when it goes,
// unless the control is already gone (and took its items with it).
template <typename T>
class TItemPtr {
public:
    TItemPtr() = default;
    TItemPtr(T* item, std::weak_ptr<const void> controlAlive)
        : Item(item), ControlAlive(std::move(controlAlive)) {}
    TItemPtr(TItemPtr&& other) noexcept
        : Item(std::exchange(other.Item, nullptr)), ControlAlive(std::move(other.ControlAlive)) {}
    TItemPtr& operator=(TItemPtr&& other) noexcept {
        if (this != &other) {
            reset();
            Item = std::exchange(other.Item, nullptr);
            ControlAlive = std::move(other.ControlAlive);
        }
        return *this;
    }
    ~TItemPtr() { reset(); }

    void reset() {
        if (Item != nullptr && !ControlAlive.expired()) delete Item;
        Item = nullptr;
    }
    // Null once the control has been destroyed.
    T* get() const { return ControlAlive.expired() ? nullptr : Item; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* Item = nullptr;
    std::weak_ptr<const void> ControlAlive;
};

// Draws text into the bitmap; supplied by a window toolkit. Without one,
// labels are simply not drawn.
class ITextPainter {
public:
    virtual ~ITextPainter() = default;
    // Writes `text` (UTF-8) with its cell's top-left corner at (x, y), the
    // cell filled with `brush`.
    virtual void TextOut(TBitmap& bitmap, int x, int y, const std::string& text, TColor font,
                         TColor brush) = 0;
    // The width the text takes in pixels; without a font, 10 per character.
    virtual int TextWidth(const std::string& text) const;
};

// A byte buffer that collects text and can be saved as a file.
class TMemoryStream {
public:
    void Write(const std::string& bytes) { Data.append(bytes); }
    const std::string& Bytes() const { return Data; }
    std::size_t Size() const { return Data.size(); }
    void Clear() { Data.clear(); }
    // Replaces the file only when every byte is written (WriteFileAtomically);
    // false with a reason in `error` otherwise, the old file kept.
    bool SaveToFile(const std::string& path, std::string& error) const;

private:
    std::string Data;
};

class TGraph2D {
public:
    TGraph2D(int width = 0, int height = 0);
    virtual ~TGraph2D();
    TGraph2D(const TGraph2D&) = delete;
    TGraph2D& operator=(const TGraph2D&) = delete;

    // ---- Items and axes -------------------------------------------------
    // New item owned by the caller's handle (and by the control as a fallback).
    template <typename T, typename... Args>
    TItemPtr<T> MakeItem(Args&&... args) {
        T* item = new T(*this, std::forward<Args>(args)...);
        return TItemPtr<T>(item, Alive);
    }
    // New item left to the control; the raw pointer stays valid while the
    // control lives.
    template <typename T, typename... Args>
    T* AddItem(Args&&... args) {
        return new T(*this, std::forward<Args>(args)...);
    }
    // New axis, appended to YAxes for kind 1 and to XAxes otherwise. Axes live
    // as long as the control.
    TAxis* AddAxis(std::int32_t kind);

    std::vector<TRenderObj*> Items;  // registration (and drawing) order; not owning
    std::vector<std::unique_ptr<TAxis>> XAxes;
    std::vector<std::unique_ptr<TAxis>> YAxes;

    // ---- Size and picture -----------------------------------------------
    int Width() const { return W; }
    int Height() const { return H; }
    // The columns the data is drawn in: the whole width, less the colour
    // bar's band at the right edge while a colour map is shown (as laid out
    // by the last Redraw). Horizontal values map onto these columns.
    int PlotWidth() const { return W > BarBand ? W - BarBand : 0; }
    // The control's size; the bitmap follows at the next Redraw.
    void SetSize(int width, int height);

    TBitmap Bitmap;
    std::unique_ptr<ITextPainter> TextPainter;
    // Shows the finished bitmap (the copy onto the screen); set by a shell.
    std::function<void()> OnPresent;

    // ---- Rendering ------------------------------------------------------
    // Composes the whole picture in Bitmap and presents it. A Sender other
    // than the control forces every function sample to be evaluated afresh.
    void Redraw(const void* sender);
    void MoveTo(int x, int y);
    void LineTo(int x, int y, std::int32_t style);

    std::int32_t PenX = 0, PenY = 0;
    std::int32_t DashCounter = 0;
    bool RecomputeAll = false;
    // Canvas colours as the drawing left them.
    TColor PenColor = clBlack;
    TColor BrushColor = clWhite;
    TColor FontColor = clBlack;

    // ---- Interaction ----------------------------------------------------
    void GraphMouseDown(int x, int y);
    void GraphMouseUp();
    void GraphMouseMove(int x, int y, const void* sender);
    void GraphMouseWheel(int wheelDelta, int mouseX, int mouseY, const void* sender);
    void GraphKeyDown(int key, TShiftState shift);
    void GraphKeyUp(int key, TShiftState shift);
    void KeyTimerTick(const void* sender);

    bool KeyRight = false, KeyLeft = false, KeyUp = false, KeyDown = false;
    TShiftState KeyShift = 0;
    bool Dragging = false;
    std::int32_t DragStartX = 0, DragStartY = 0;

    void SetKeyTimer(std::unique_ptr<TKeyTimer> timer) { KeyTimer = std::move(timer); }
    void SetKeyCatcher(std::unique_ptr<TKeyCatcher> catcher) { KeyCatcher = std::move(catcher); }
    TKeyTimer& Timer() { return *KeyTimer; }
    TKeyCatcher& Catcher() { return *KeyCatcher; }

    // ---- Table export ---------------------------------------------------
    // Writes every function item as a TAB-separated table of Rows + 1 lines
    // over the visible horizontal range (spaced evenly in decades on a
    // logarithmic axis); a plot holding a colour map writes the first map's
    // cells instead (x, y, value: a line per cell). False (nothing written)
    // with the message in `error` when there is not exactly one horizontal
    // axis, a logarithmic one's range is not above 0, or the map's grid does
    // not hold together.
    bool ExportTable(TMemoryStream& stream, int rows, std::string& error);

    // ---- Numbers for people (no control needed) --------------------------
    // The plot's name for the numeric layer's FormatSI (siformat.h), which
    // the whole program writes its numbers with.
    static std::string FormatSI(double value, std::uint8_t digits);
    // The same as its number and its prefix apart ("34.027", "m").
    static std::pair<std::string, std::string> FormatSIParts(double value, std::uint8_t digits);
    static std::int32_t SafeRound(double value);
    static double IntPower(double base, std::int32_t exponent);
    // Tick spacing from 1, 2, 5 × 10^k so that MaxTicks steps cover the range.
    // False (no ticks) for an empty, inverted or non-finite range or no ticks.
    static bool TickStep(double min, double max, std::uint16_t maxTicks, double& first, double& step);

private:
    friend class TRenderObj;
    friend class TAxis;

    void Plot(int x, int y);

    int W = 0, H = 0;
    int BarBand = 0;  // columns of the colour bar at the right edge
    std::unique_ptr<TKeyTimer> KeyTimer;
    std::unique_ptr<TKeyCatcher> KeyCatcher;
    // Expires when the control is destroyed: item handles then know their
    // item went with it.
    std::shared_ptr<const void> Alive;
};

