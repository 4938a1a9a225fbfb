/*
 * Checks who owns what in a plot: which axes a control starts with, how items enter and leave its
 * list, and who frees an item when its handle or the control goes first. Functions that count
 * their living instances make destruction visible, so a test compares that count with the items it
 * expects to remain.
 */
#include <gtest/gtest.h>

#include "plot/Graph2D.h"

namespace {

struct CountedFn : IFunction {
    // Shared by the whole process and not reset between tests, so an instance leaked by one test
    // would upset the counts expected in later ones.
    static inline int Alive = 0;
    CountedFn() { ++Alive; }
    ~CountedFn() override { --Alive; }
    double Eval(double x) const override { return x; }
};

TEST(Graph2DModel, NewControlHasOneAxisOfEachKind) {
    TGraph2D g(200, 100);
    ASSERT_EQ(g.XAxes.size(), 1u);
    ASSERT_EQ(g.YAxes.size(), 1u);
    for (const TAxis* axis : {g.XAxes[0].get(), g.YAxes[0].get()}) EXPECT_EQ(axis->Owner, &g);
    EXPECT_TRUE(g.YAxes[0]->Vertical());
    EXPECT_FALSE(g.XAxes[0]->Vertical());
    EXPECT_TRUE(g.Items.empty());
    EXPECT_EQ(g.Bitmap.Width(), 200);
    EXPECT_EQ(g.Bitmap.Height(), 100);
    EXPECT_FALSE(g.Timer().Enabled());
}

TEST(Graph2DModel, EveryKindButOneIsHorizontal) {
    TGraph2D g;
    for (int kind : {2, 0, -1}) g.AddAxis(kind);
    // The control starts with one axis of each kind, so the three horizontal additions give 4 and
    // this one gives 2 vertical.
    g.AddAxis(1);
    EXPECT_EQ(g.XAxes.size(), 4u);
    EXPECT_EQ(g.YAxes.size(), 2u);
    EXPECT_EQ(g.XAxes[1]->Kind, 2);
    EXPECT_EQ(g.XAxes[3]->Kind, -1);
}

TEST(Graph2DModel, ItemsRegisterInOrderAndLeaveOnDestruction) {
    TGraph2D g;
    g.AddAxis(1);
    auto a = g.MakeItem<TLine>();
    auto b = g.MakeItem<TBar>(1);
    auto c = g.MakeItem<TFunction>(std::make_unique<CountedFn>());
    ASSERT_EQ(g.Items, (std::vector<TRenderObj*>{a.get(), b.get(), c.get()}));
    // New items take the first axes even when more exist.
    EXPECT_EQ(c->YAxis, g.YAxes[0].get());
    EXPECT_EQ(c->XAxis, g.XAxes[0].get());
    EXPECT_TRUE(c->Visible);
    b.reset();
    EXPECT_EQ(g.Items, (std::vector<TRenderObj*>{a.get(), c.get()}));
}

TEST(Graph2DModel, FunctionItemOwnsItsFunction) {
    TGraph2D g;
    auto f = g.MakeItem<TFunction>(std::make_unique<CountedFn>());
    EXPECT_EQ(CountedFn::Alive, 1);
    f.reset();
    EXPECT_EQ(CountedFn::Alive, 0);
}

TEST(Graph2DModel, ControlDestroysWhatIsStillRegistered) {
    auto g = std::make_unique<TGraph2D>();
    TItemPtr<TFunction> kept = g->MakeItem<TFunction>(std::make_unique<CountedFn>());
    TItemPtr<TFunction> early = g->MakeItem<TFunction>(std::make_unique<CountedFn>());
    // AddItem gives back a plain pointer, so here the control alone can free the item.
    TFunction* leftToControl = g->AddItem<TFunction>(std::make_unique<CountedFn>());
    ASSERT_NE(leftToControl, nullptr);
    EXPECT_EQ(CountedFn::Alive, 3);
    early.reset();  // the creator goes first for this one
    EXPECT_EQ(CountedFn::Alive, 2);
    g.reset();  // the control goes first for the others
    EXPECT_EQ(CountedFn::Alive, 0);
    EXPECT_FALSE(kept);
    kept.reset();  // must not touch the freed item (ASan would tell)
}

TEST(Graph2DModel, MovedHandleKeepsSingleOwnership) {
    TGraph2D g;
    auto a = g.MakeItem<TFunction>(std::make_unique<CountedFn>());
    TItemPtr<TFunction> b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(g.Items.size(), 1u);
    // The right side is built first, so two functions live for a moment; the counts of 1 below
    // show that the assignment destroyed and unregistered the old item.
    b = g.MakeItem<TFunction>(std::make_unique<CountedFn>());  // old item goes
    EXPECT_EQ(g.Items.size(), 1u);
    EXPECT_EQ(CountedFn::Alive, 1);
}

}  // namespace
