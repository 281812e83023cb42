// warpblock through the block simulator: set-up, parameter checks, port
// tables, propagation, run-time parameters, work vectors, termination and
// injected set-up failures. The settings queries are called directly (the
// same source the module compiles) where no callback shows their result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "block_test_support.h"
#include "calvora_test.h"
#include "catalog/block_messages.h"
#include "sim_engine.h"
#include "warp/apply_geotform_base.h"
#include "warp/block_settings.h"

namespace {

using host::sim::Block;
using host::sim::Order;
using host::sim::PortOffer;
using host::sim::Report;
using host::sim::Signal;
using host::sim::TypeSpec;
using sysobj::DimsInfo_tag;
using sysobj::SysObjAdaptorSFun;
using block_test::argText;
using block_test::expectCatalogued;
using block_test::joined;

// Dialog parameters by index, as literals. The defaults: one zero-based 2-by-3
// affine matrix from the dialog, whole image, nearest neighbour, output as
// large as the input, no flags.
using block_test::Params;

// Each entry is literal text that the block evaluates as dialog parameter k. Every case below that
// does not override an index runs with these values, so changing one shifts the expected reports,
// port tables and work widths throughout the file.
const char* const kDefaults[PRM_COUNT] = {
    "1",                   // 0 transformation from the dialog
    "[1 0 0; 0 1 0]",      // 1 one affine matrix
    "0",                   // 2 no approximation
    "0.5",                 // 3 tolerance
    "1",                   // 4 whole image
    "1",                   // 5 regions from the dialog
    "[1; 1; 4; 5]",        // 6 one rectangle
    "[1; 1; 1; 6; 6; 1]",  // 7 one triangle
    "0",                   // 8 no region flag
    "1",                   // 9 nearest neighbour
    "0",                   // 10 fill value
    "1",                   // 11 output as large as the input
    "[100 200]",           // 12 output size
    "[1 1]",               // 13 output corner
    "0",                   // 14 no clipping flag
    "0",                   // 15 zero-based layout
};

// Builds a fresh block from kDefaults with overrides keyed by parameter index, for example {{4,
// "2"}} for dialog rectangles. Nothing is shared between cases because each case calls warp()
// again.
std::unique_ptr<Block> warp(const Params& overrides = {}) {
    return block_test::loadWithDefaults("warpblock", kDefaults, overrides);
}

// A rows-by-cols parameter holding 1, 2, 3, ... in storage order.
std::string shaped(int rows, int cols) {
    // Joins 1..rows*cols with single spaces. For example, shaped(2, 3) gives "reshape([1 2 3 4 5
    // 6], [2 3])", and a zero count gives an empty list such as "reshape([], [6 0])".
    std::string values;
    for (int k = 1; k <= rows * cols; ++k) values += (k > 1 ? " " : "") + std::to_string(k);
    return "reshape([" + values + "], [" + std::to_string(rows) + " " + std::to_string(cols) + "])";
}

// A type below zero leaves the offer untyped so that the block's own type rules settle the port.
// Any other value marks the offer typed with that built-in type.
PortOffer offer(std::vector<int> dims, int type = -1) {
    PortOffer o;
    o.dims = std::move(dims);
    if (type >= 0) {
        o.typed = true;
        o.type = TypeSpec::builtIn(type);
    }
    return o;
}

// Offers only a type. The dimensions keep PortOffer's default, so the data-type cases do not also
// exercise dimension propagation.
PortOffer typeOffer(int type) {
    PortOffer o;
    o.typed = true;
    o.type = TypeSpec::builtIn(type);
    return o;
}

// The buffer holds one zeroed element of the chosen type per element. A {5, 7} signal holds 35
// elements times the size of type 0.
Signal zeros(std::vector<int> dims, int type = 0) {
    Signal s;
    s.type = TypeSpec::builtIn(type);
    s.dims = std::move(dims);
    s.bytes.assign(s.elementCount() * static_cast<size_t>(host::sim::typeSize(s.type)), 0);
    return s;
}

// A report as the tables write it: "popup 4", "checkbox 2", "check <parameter
// name>" for the host's parameter checks, the identifier otherwise.
std::string key(const Report& r) {
    // The host's parameter reports carry the parameter index or name as their first argument, so
    // that argument is folded into the key. A missing argument makes at() throw rather than yield
    // a short key.
    if (r.id == "Calvora:param:invalidPopup") return "popup " + argText(r.args.at(0));
    if (r.id == "Calvora:param:invalidCheckbox") return "checkbox " + argText(r.args.at(0));
    if (r.id == "Calvora:param:checkFailed") return "check " + argText(r.args.at(0));
    return r.id;
}

// Keeps only reports marked as errors, in the order the block raised them. Non-error reports never
// appear in the compared lists.
std::vector<std::string> errors(const Block& b) {
    std::vector<std::string> v;
    for (const Report& r : b.reports())
        if (r.error) v.push_back(key(r));
    return v;
}

// The prefix shared by the module's own vision identifiers, for example kVision + "wrongROIDims".
const std::string kVision = "vision:system:";

// Runs fn with the block's handle as a callback of the block would run.
void inContext(Block& b, const std::function<void(SysObjAdaptorSFun*)>& fn) {
    // A failed ASSERT here returns only from this helper, not from the calling test. The failure
    // message lists every error the block reported, which shows why the callback could not run.
    ASSERT_TRUE(b.runInContext(fn)) << joined(errors(b));
}

// The module's own callbacks, for the paths the simulator's propagation
// never takes (a flag output offered another width, types that disagree
// before the defaults run).
struct Callbacks {
    // Members initialise in declaration order, so the module must be loaded before the
    // function-pointer members below call get(). Moving this line after them would look symbols up
    // in a null module.
    std::shared_ptr<host::Module> module = host::Module::load("warpblock", CALVORA_MODULE_DIR);
    template <typename F>
    F get(const char* name) const {
        // A missing symbol is recorded as a test failure but still returns null. A later call
        // through that pointer would then crash instead of failing cleanly.
        F f = reinterpret_cast<F>(module->symbol(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Each pointer is looked up once per Callbacks object, by the exported callback name, and
    // keeps the exact signature the module exports.
    void (*initializeSizes)(SysObjAdaptorSFun*) = get<void (*)(SysObjAdaptorSFun*)>("mdlInitializeSizes");
    void (*setOutputDims)(SysObjAdaptorSFun*, int, const DimsInfo_tag*) =
        get<void (*)(SysObjAdaptorSFun*, int, const DimsInfo_tag*)>("mdlSetOutputPortDimensionInfo");
    void (*setInputType)(SysObjAdaptorSFun*, int, int) = get<void (*)(SysObjAdaptorSFun*, int, int)>(
        "mdlSetInputPortDataType");
    void (*setOutputType)(SysObjAdaptorSFun*, int, int) = get<void (*)(SysObjAdaptorSFun*, int, int)>(
        "mdlSetOutputPortDataType");
    void (*setDefaultTypes)(SysObjAdaptorSFun*) = get<void (*)(SysObjAdaptorSFun*)>("mdlSetDefaultPortDataTypes");
};

// ---- Port tables ----------------------------------------------------------------------------

// The port of each role (image, transformation or flag, region or flag,
// count) for the table row.
const int kTable[4][4] = {{0, -1, -1, 1}, {0, 1, -1, 2}, {0, -1, 1, 2}, {0, 1, 2, 3}};

// kTable has one row per port layout, and its columns are the port of each role plus the port
// count. For inputs, role 1 is the transformation and role 2 the regions. For outputs, role 1 is
// the region flag and role 2 the clipping flag. The loops cover 2·3·2·2·2 = 48 combinations.
TEST(WarpBlockPorts, IndicesAndCountsForEveryCombinationOfTheSelectingParameters) {
    for (int tformSource : {1, 2})
        for (int roiType : {1, 2, 3})
            for (int roiSource : {1, 2})
                for (int roiFlag : {0, 1})
                    for (int clipFlag : {0, 1}) {
                        SCOPED_TRACE(::testing::Message() << "p0=" << tformSource << " p4=" << roiType
                                                          << " p5=" << roiSource << " p8=" << roiFlag
                                                          << " p14=" << clipFlag);
                        // The transformation port adds 1 and a region port adds 2. Regions come
                        // from a port only outside whole-image mode (p4 ≠ 1). For example, p0=2,
                        // p4=3, p5=2 gives row 3: image 0, transformation 1, regions 2, and three
                        // inputs.
                        const int inRow = (tformSource == 2 ? 1 : 0) + (roiType != 1 && roiSource == 2 ? 2 : 0);
                        // The clipping flag adds 2 and the region flag adds 1, but only when
                        // regions are in use. For example, p8=1 and p14=1 with p4=2 give row 3:
                        // the image on 0, the region flag on 1, the clipping flag on 2.
                        const int outRow = (clipFlag ? 2 : 0) + (roiType != 1 && roiFlag ? 1 : 0);
                        auto b = warp({{0, std::to_string(tformSource)},
                                       {4, std::to_string(roiType)},
                                       {5, std::to_string(roiSource)},
                                       {8, std::to_string(roiFlag)},
                                       {14, std::to_string(clipFlag)}});
                        // The image is always offered as an 8-by-10 double, so any failure comes
                        // from the selecting parameters rather than from the image.
                        b->offerInput(0, offer({8, 10}, 0));
                        // A 2-by-3 matrix is one affine transformation in the default zero-based
                        // layout, so this offer is always acceptable.
                        if (kTable[inRow][1] >= 0) b->offerInput(kTable[inRow][1], offer({2, 3}));
                        // Rectangles need four values and polygons at least six, so each region
                        // port gets a single shape it accepts.
                        if (kTable[inRow][2] >= 0) b->offerInput(kTable[inRow][2], offer({roiType == 2 ? 4 : 6, 1}));
                        ASSERT_TRUE(b->setup()) << joined(errors(*b));
                        EXPECT_EQ(b->numInputs(), kTable[inRow][3]);
                        EXPECT_EQ(b->numOutputs(), kTable[outRow][3]);
                        // The index queries are checked for all four roles, so roles without a
                        // port must report -1, as the table's -1 entries demand.
                        inContext(*b, [&](SysObjAdaptorSFun* S) {
                            for (int role = 0; role < 4; ++role) {
                                EXPECT_EQ(getInputPortIndex(S, role), kTable[inRow][role]) << "input role " << role;
                                EXPECT_EQ(getOutputPortIndex(S, role), kTable[outRow][role]) << "output role " << role;
                            }
                            EXPECT_EQ(isROIFromPort(S), roiType != 1 && roiSource == 2);
                        });
                        // Port 0 is the image, so every further output is a flag. Each flag must
                        // be type 8 (the boolean of the type tests below), a single element, and
                        // of fixed size (dims mode 0).
                        for (int port = 1; port < b->numOutputs(); ++port) {  // the flags
                            EXPECT_EQ(b->outputPort(port).dataType, 8);
                            EXPECT_EQ(b->outputPort(port).dims, std::vector<int>{1});
                            EXPECT_EQ(b->outputPort(port).dimsMode, 0);
                        }
                    }
}

TEST(WarpBlockSetup, SizesRegistersItsSettingsAndNoParameterIsTunable) {
    // Every optional port is switched on: the transformation and rectangles from ports, plus both
    // flags. That gives three inputs and three outputs.
    auto b = warp({{0, "2"}, {4, "3"}, {5, "2"}, {8, "1"}, {14, "1"}});
    PortOffer image = offer({8, 10}, 0);
    // A frame-based image shows that the input takes the offered frame setting while the outputs
    // do not.
    image.frame = 1;
    b->offerInput(0, image);
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    // Settings are compared as the argument text the block passed, and an empty "()" means the
    // call was made without arguments.
    EXPECT_EQ(b->setting("ssSetOptions"), "(0x21280002)");
    EXPECT_EQ(b->setting("ssSetQGWCG"), "(1)");
    EXPECT_EQ(b->setting("dspEnableQGW33PlusCodeGen"), "()");
    EXPECT_EQ(b->setting("ssAllowSignalsWithMoreThan2D"), "()");
    EXPECT_EQ(b->setting("ssSetSimStateCompliance"), "(1)");
    EXPECT_EQ(b->setting("ssSetModelReferenceSampleTimeInheritanceRule"), "(1)");
    // Direct feed-through must be set for ports 0, 1 and 2 in that order, one call each, which
    // makes three calls for the three inputs.
    int feedthrough = 0;
    for (const auto& s : b->settings())
        if (s.call == "ssSetInputPortDirectFeedThrough") {
            EXPECT_EQ(s.args, "(" + std::to_string(feedthrough++) + ", 1)");
        }
    EXPECT_EQ(feedthrough, 3);
    // The input takes the offered frame setting; the outputs stay sample based.
    EXPECT_EQ(b->inputPort(0).frame, 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(b->outputPort(p).frame, 0);
    // One inherited sample time.
    EXPECT_EQ(b->inputPort(0).sampleTime, 1.0);
    EXPECT_EQ(b->outputPort(0).sampleTime, 1.0);
    // Block start built the simulation object.
    EXPECT_NE(b->userData(), nullptr);
    // Every parameter must be refused at run time, even when it is set back to its own default,
    // and each attempt must produce the non-tunable report.
    for (int i = 0; i < PRM_COUNT; ++i) {
        EXPECT_FALSE(b->setDialogParam(i, calvora_test::lit(kDefaults[i])));
        EXPECT_EQ(errors(*b), std::vector<std::string>{"Calvora:sim:paramNotTunable"}) << i;
    }
    // The simulation must still step after the refused changes, so a refusal does not leave the
    // block unusable.
    EXPECT_TRUE(b->step(2));
}

// ---- Parameter checks -----------------------------------------------------------------------

struct CheckCase {
    // Names the case in the failure trace.
    const char* what;
    Params params;
    // Keys as key() writes them; the block must raise exactly these errors, in this order.
    std::vector<std::string> reports;  // in order; empty: the checks pass
    // Passed to setSimMode. Mode 1 is where empty matrices and empty region lists are accepted.
    int simMode = 0;
    // When left empty, no image is offered and the image port keeps its defaults.
    std::vector<int> image = {};  // the image input's dimensions, when offered
};

// In the one-based layout the shapes are transposed, so the 2-by-3 default becomes invalid there
// and this 3-by-2 matrix becomes the valid one.
const std::string kBadMatrix = "[1 0; 0 1; 0 0]";  // 3 by 2: valid only in the one-based layout
// Three values cannot make a rectangle, which needs four.
const std::string kBadRect = "[1; 1; 4]";
// Seven values is an odd count, so it cannot form vertex pairs.
const std::string kSevenValues = "[1; 1; 1; 6; 6; 1; 2]";

TEST(WarpBlockCheckParameters, EveryStepInOrderWithItsStopOrGoOn) {
    // These are the host's check reports, keyed by the parameter's dialog label as key() renders
    // them.
    const std::string tm = "check Transformation matrix", tol = "check Error tolerance",
                      box = "check Bounding box of ROI", vert = "check Vertices of polygon ROI",
                      fill = "check Background fill value", corner = "check Location of the upper left corner",
                      size = "check Output image size";
    const std::string dimInvalid = kVision + "transMatrixDimInvalid", boxInvalid = kVision + "boundBoxROIInvalid",
                      polyInvalid = kVision + "verticesPolyInvalid";
    // The checks run in the order listed. A step marked "stops" ends the checks at its first
    // failure, while a shape step marked "goes on" lets later steps report as well. For example,
    // kBadMatrix with kBadRect yields dimInvalid and then boxInvalid. Cases with a second bad
    // parameter show whether that parameter is reached.
    const std::vector<CheckCase> cases = {
        {"defaults pass", {}, {}},
        // Popups; the first failure stops.
        {"popup: transformation source, then stop", {{0, "3"}, {4, "0"}}, {"popup 0"}},
        {"popup: region type", {{4, "0"}, {5, "3"}}, {"popup 4"}},
        {"popup: empty region type", {{4, "[]"}}, {"popup 4"}},
        {"popup: region source", {{5, "2.5"}, {9, "0"}}, {"popup 5"}},
        {"popup: interpolation", {{9, "4"}, {11, "3"}}, {"popup 9"}},
        {"popup: output size mode, before the checkboxes", {{11, "0"}, {2, "2"}}, {"popup 11"}},
        // Checkboxes.
        {"checkbox: approximate", {{2, "2"}, {8, "2"}}, {"checkbox 2"}},
        {"checkbox: region flag", {{8, "[1 1]"}, {14, "2"}}, {"checkbox 8"}},
        {"checkbox: clipping flag, before the matrix", {{14, "-1"}, {1, "NaN"}}, {"checkbox 14"}},
        // The matrix: real and finite; stops.
        {"matrix: NaN stops", {{1, "[1 NaN 0; 0 1 0]"}, {4, "2"}, {6, kBadRect}}, {tm}},
        {"matrix: complex", {{1, "complex([1 0 0; 0 1 0], [0 1 0; 0 0 0])"}}, {tm}},
        {"matrix: not checked with the transformation from the port", {{0, "2"}, {1, "NaN"}}, {}},
        // The matrix's shape; goes on.
        {"matrix shape: 3 by 2 in the zero-based layout", {{1, kBadMatrix}}, {dimInvalid}},
        {"matrix shape: 3 by 2 in the one-based layout", {{1, kBadMatrix}, {15, "1"}}, {}},
        {"matrix shape: 2 by 3 in the one-based layout", {{15, "1"}}, {dimInvalid}},
        {"matrix shape: four affine transformations", {{1, shaped(6, 4)}}, {}},
        {"matrix shape: 6 by 4 in the one-based layout", {{1, shaped(6, 4)}, {15, "1"}}, {dimInvalid}},
        {"matrix shape: three projective transformations", {{1, shaped(9, 3)}}, {}},
        {"matrix shape: no transformation", {{1, "reshape([], [6 0])"}}, {dimInvalid}},
        {"matrix shape: no transformation, one-based", {{1, "reshape([], [0 9])"}, {15, "1"}}, {dimInvalid}},
        {"matrix shape: empty", {{1, "[]"}}, {dimInvalid}},
        {"matrix shape: empty in simulation mode 1", {{1, "[]"}}, {}, 1},
        {"matrix shape goes on to the rectangles' shape",
         {{1, kBadMatrix}, {4, "2"}, {6, kBadRect}},
         {dimInvalid, boxInvalid}},
        // The tolerance: a scalar of at least 0, only when approximating; stops.
        {"tolerance: negative, stops", {{2, "1"}, {3, "-1"}, {4, "2"}, {6, kBadRect}}, {tol}},
        {"tolerance: not a scalar", {{2, "1"}, {3, "[1 2]"}}, {tol}},
        {"tolerance: zero", {{2, "1"}, {3, "0"}}, {}},
        {"tolerance: not checked without approximation", {{2, "0"}, {3, "-1"}}, {}},
        {"matrix shape goes on to the tolerance", {{1, kBadMatrix}, {2, "1"}, {3, "-1"}}, {dimInvalid, tol}},
        // Rectangles of values at least 0; stops.
        {"rectangles: a negative value stops", {{4, "2"}, {6, "[1; -1; 4; 5]"}, {10, "[]"}}, {box}},
        {"rectangles: not checked with regions from the port", {{4, "2"}, {5, "2"}, {6, "[1; -1; 4]"}}, {}},
        {"rectangles: the tolerance's scalar rule is gone",
         {{2, "1"}, {3, "0"}, {4, "2"}, {6, "[1 1; 1 1; 4 4; 5 5]"}},
         {}},
        // The rectangles' shape; goes on.
        {"rectangles' shape: three values", {{4, "2"}, {6, kBadRect}}, {boxInvalid}},
        {"rectangles' shape: no rectangle", {{4, "2"}, {6, "reshape([], [4 0])"}}, {boxInvalid}},
        {"rectangles' shape: no rectangle, one-based",
         {{1, kBadMatrix}, {4, "2"}, {6, "reshape([], [0 4])"}, {15, "1"}},
         {boxInvalid}},
        {"rectangles' shape: empty", {{4, "2"}, {6, "[]"}}, {boxInvalid}},
        {"rectangles' shape: empty in simulation mode 1", {{4, "2"}, {6, "[]"}}, {}, 1},
        {"rectangles' shape goes on to the fill value", {{4, "2"}, {6, kBadRect}, {10, "[]"}}, {boxInvalid, fill}},
        // Polygons, real and finite (no bound); stops.
        {"polygons: a NaN vertex stops", {{4, "3"}, {7, "[1; NaN; 1; 6; 6; 1]"}, {10, "[]"}}, {vert}},
        {"polygons: negative vertices pass", {{4, "3"}, {7, "[-1; -1; 1; 6; 6; 1]"}}, {}},
        // The polygons' shape; goes on.
        {"polygons' shape: seven values", {{4, "3"}, {7, kSevenValues}}, {polyInvalid}},
        {"polygons' shape: four values", {{4, "3"}, {7, "[1; 1; 6; 6]"}}, {polyInvalid}},
        {"polygons' shape: no polygon", {{4, "3"}, {7, "reshape([], [6 0])"}}, {polyInvalid}},
        {"polygons' shape: a 1 by 8 row is one polygon", {{4, "3"}, {7, "[1 1 1 6 6 6 6 1]"}}, {}},
        {"polygons' shape: empty in simulation mode 1", {{4, "3"}, {7, "[]"}}, {}, 1},
        {"polygons' shape: not checked in whole-image mode", {{7, kSevenValues}}, {}},
        {"polygons' shape goes on to the corner",
         {{1, kBadMatrix}, {4, "3"}, {7, kSevenValues}, {11, "2"}, {13, "[1.5 1]"}},
         {dimInvalid, polyInvalid, corner}},
        // The fill value, a vector; ends the checks on failure.
        {"fill value: empty, ends the checks", {{10, "[]"}, {11, "2"}, {13, "[1.5 1]"}, {12, "[-1 1]"}}, {fill}},
        {"fill value: not a vector", {{10, "[1 2; 3 4]"}}, {fill}},
        {"fill value: one value per plane", {{10, "[1 2 3]"}}, {}, 0, {4, 5, 3}},
        // The corner, two whole numbers, only for a given output size; its
        // failure skips the size.
        {"corner: fractional, skips the size", {{11, "2"}, {13, "[1.5 1]"}, {12, "[-1 5]"}}, {corner}},
        {"corner: three values", {{11, "2"}, {13, "[1 2 3]"}}, {corner}},
        {"corner: not checked for an output as large as the input", {{11, "1"}, {13, "[1.5 1]"}}, {}},
        {"corner: negative", {{11, "2"}, {13, "[-5 -7]"}}, {}},
        {"corner: beyond 2^30", {{11, "2"}, {13, "[1073741825 1]"}}, {corner}},
        // The size, two whole numbers of at least 0.
        {"size: negative", {{11, "2"}, {12, "[-1 5]"}}, {size}},
        {"size: fractional", {{11, "2"}, {12, "[10.5 5]"}}, {size}},
        {"size: checked for an output as large as the input too", {{12, "[10.5 5]"}}, {size}},
        {"size: beyond 2^30", {{11, "2"}, {12, "[1073741825 5]"}}, {size}},
        {"matrix shape goes on to the size", {{1, kBadMatrix}, {12, "[-1 5]"}}, {dimInvalid, size}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = warp(c.params);
        // The mode must be set before setup, because the shape checks read it when they decide
        // whether empty data pass.
        b->setSimMode(c.simMode);
        // The image is offered only for the fill-value-per-plane case. Three fill values need a
        // three-plane image, here 4 by 5 by 3.
        if (!c.image.empty()) b->offerInput(0, offer(c.image));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports) << joined(errors(*b));
        if (c.reports.empty()) {
            EXPECT_TRUE(ok);
        } else {
            // A failed check must end set-up inside mdlCheckParameters, so no later callback runs
            // on bad parameters.
            EXPECT_FALSE(ok);
            EXPECT_EQ(b->callLog().back(), "mdlCheckParameters");
        }
        // Every identifier the block raised must exist in the message catalogue, including the
        // ones from failing checks.
        expectCatalogued(*b);
    }
}

// ---- Shapes of regions and transformations --------------------------------------------------

struct ROICase {
    // Selects rectangles (2), polygons (3) or whole image (1) through parameter 4.
    int roiType;
    // Parameter 15: 0 is zero-based and 1 is one-based.
    int layout;
    std::vector<int> dims;
    bool ok;
    // The expected count of regions and values per region; for polygons this is vertices, which is
    // half the values. countDim and valueDim are the dimensions holding the count and the values,
    // with -1 meaning the shape is a plain vector.
    int numROI, lenROI, countDim, valueDim;
};

// Each region occupies a column in the zero-based layout and a row in the one-based layout. For
// example, {4, 3} zero-based is three rectangles with the count along dimension 1, and {3, 4}
// one-based is three rectangles with the count along dimension 0. Failing shapes still write all
// four outputs, for example {5} gives 1, 0, -1, 0.
TEST(WarpBlockShapes, CheckROIPortDims) {
    const std::vector<ROICase> cases = {
        // Rectangles.
        {2, 0, {4}, true, 1, 4, -1, 0},
        {2, 0, {5}, false, 1, 0, -1, 0},
        {2, 0, {4, 3}, true, 3, 4, 1, 0},
        {2, 0, {4, 1}, true, 1, 4, 1, 0},
        {2, 0, {1, 4}, true, 1, 4, 0, 1},
        {2, 0, {3, 4}, false, 4, 0, 1, 0},
        {2, 1, {3, 4}, true, 3, 4, 0, 1},
        {2, 1, {4, 1}, true, 1, 4, 1, 0},
        {2, 1, {4, 3}, false, 4, 0, 0, 1},
        {2, 0, {4, 0}, false, 0, 0, 1, 0},  // no rectangle
        {2, 1, {0, 4}, false, 0, 0, 0, 1},
        {2, 0, {4, 1, 1}, false, 0, 0, 0, 0},
        // Polygons: an even number of at least 6 values.
        {3, 0, {6}, true, 1, 3, -1, 0},
        {3, 0, {4}, false, 1, 0, -1, 0},
        {3, 0, {7}, false, 1, 0, -1, 0},
        {3, 0, {12}, true, 1, 6, -1, 0},
        {3, 0, {1, 8}, true, 1, 4, 0, 1},
        {3, 0, {10, 2}, true, 2, 5, 1, 0},
        {3, 1, {2, 10}, true, 2, 5, 0, 1},
        {3, 1, {10, 2}, false, 10, 0, 0, 1},
        {3, 0, {6, 0}, false, 0, 0, 1, 0},  // no polygon
        {3, 0, {1, 0}, false, 1, 0, 0, 1},
        {3, 0, {}, false, 0, 0, 0, 0},
        // The whole-image setting reads its regions as polygons.
        {1, 0, {6}, true, 1, 3, -1, 0},
        {1, 0, {4}, false, 1, 0, -1, 0},
    };
    for (const ROICase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p4=" << c.roiType << " p15=" << c.layout << " dims "
                                          << ::testing::PrintToString(c.dims));
        auto b = warp({{4, std::to_string(c.roiType)}, {15, std::to_string(c.layout)}});
        inContext(*b, [&](SysObjAdaptorSFun* S) {
            // -7 matches no expected value, so every case proves that all four outputs were
            // written, the failing ones included.
            int n = -7, len = -7, count = -7, value = -7;
            // An empty shape is passed as a null pointer with zero dimensions, which is how the {}
            // case reaches the function.
            const int* dims = c.dims.empty() ? nullptr : c.dims.data();
            const int numDims = static_cast<int>(c.dims.size());
            EXPECT_EQ(checkROIPortDims(S, numDims, dims, &n, &len, &count, &value), c.ok);
            EXPECT_EQ(n, c.numROI);
            EXPECT_EQ(len, c.lenROI);
            EXPECT_EQ(count, c.countDim);
            EXPECT_EQ(value, c.valueDim);
            // Null output pointers must be accepted and must give the same verdict, since callers
            // that need only the answer pass nulls.
            EXPECT_EQ(checkROIPortDims(S, numDims, dims, nullptr, nullptr, nullptr, nullptr), c.ok);
        });
    }
}

struct TFormCase {
    // Parameter 15, as in ROICase.
    int layout;
    std::vector<int> dims;
    bool valid;
    int numTForm;
    // Whether the shape is read as projective or affine, and whether it is one matrix (matrixForm)
    // or stacked vectors. Invalid shapes must report zero transformations, affine, and not matrix
    // form.
    bool affine, matrix;
};

// Zero-based shapes put six or nine values in a column per transformation: {6, 4} is four affine
// transformations and {9, 3} three projective ones. One-based shapes put them in rows, as in {4,
// 6}. A single 2-by-3 or 3-by-3 matrix, transposed when one-based, is matrix form. {1, 6} fails
// zero-based while {1, 9} passes one-based.
TEST(WarpBlockShapes, TransformationShapesFromTheDialogAndThePort) {
    const std::vector<TFormCase> cases = {
        {0, {6}, true, 1, true, false},
        {0, {9}, true, 1, false, false},
        {0, {7}, false, 0, true, false},
        {0, {2, 3}, true, 1, true, true},
        {0, {3, 3}, true, 1, false, true},
        {0, {3, 2}, false, 0, true, false},
        {1, {3, 2}, true, 1, true, true},
        {1, {3, 3}, true, 1, false, true},
        {1, {2, 3}, false, 0, true, false},
        {0, {6, 4}, true, 4, true, false},
        {1, {6, 4}, false, 0, true, false},
        {1, {4, 6}, true, 4, true, false},
        {0, {9, 3}, true, 3, false, false},
        {0, {6, 1}, true, 1, true, false},
        {0, {1, 6}, false, 0, true, false},
        {1, {1, 9}, true, 1, false, false},
        {0, {6, 0}, false, 0, true, false},  // no transformation
        {1, {0, 9}, false, 0, true, false},
        {0, {2, 3, 2}, false, 0, true, false},
    };
    for (const TFormCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p15=" << c.layout << " dims " << ::testing::PrintToString(c.dims));
        // The shape rule is called directly, with the one-based flag taken from layout.
        const TFormShape s = classifyTForm(static_cast<int>(c.dims.size()), c.dims.data(), c.layout != 0);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.numTForm, c.numTForm);
        EXPECT_EQ(s.affine, c.affine);
        EXPECT_EQ(s.matrixForm, c.matrix);

        // The dialog parameter (always two dimensions) gives the same answer.
        if (c.dims.size() == 2) {
            auto b = warp({{1, shaped(c.dims[0], c.dims[1])}, {15, std::to_string(c.layout)}});
            inContext(*b, [&](SysObjAdaptorSFun* S) {
                int n = -1;
                // The starting values are the opposite of the invalid-case expectations (affine
                // true, matrix false), so a query that skipped writing them would fail.
                bool affine = false, matrix = true;
                EXPECT_EQ(getTFormInfo(S, &n, &affine, &matrix), c.valid);
                EXPECT_EQ(n, c.numTForm);
                EXPECT_EQ(affine, c.affine);
                EXPECT_EQ(matrix, c.matrix);
                EXPECT_EQ(isTFormAffine(S), c.affine);
            });
        }
        // The transformation input accepts exactly the valid shapes.
        auto b = warp({{0, "2"}, {15, std::to_string(c.layout)}});
        // The transformation comes from port 1 here, because parameter 0 is 2.
        b->offerInput(0, offer({8, 10}, 0));
        b->offerInput(1, offer(c.dims));
        EXPECT_EQ(b->setup(), c.valid) << joined(errors(*b));
        // A rejected shape must stop set-up inside the dimension callback and leave port 1's width
        // at -1, so no partial setting remains.
        if (!c.valid) {
            EXPECT_EQ(errors(*b), std::vector<std::string>{kVision + "tranMatWrongDims"});
            EXPECT_EQ(b->callLog().back(), "mdlSetInputPortDimensionInfo");
            EXPECT_EQ(b->inputPort(1).width, -1);  // nothing was set
        } else {
            inContext(*b, [&](SysObjAdaptorSFun* S) {
                int n = -1;
                // Null pointers for the affine and matrix outputs must be accepted when only the
                // count is needed.
                EXPECT_TRUE(getTFormInfo(S, &n, nullptr, nullptr));
                EXPECT_EQ(n, c.numTForm);
            });
        }
    }
}

// Rectangles accept four values per column or a plain four-vector. Polygons accept an even count
// of at least six per column, or a vector such as 12 values. Shapes with the wrong value count or
// no region fail with wrongROIDims.
TEST(WarpBlockShapes, RegionInputAcceptsOnlyValidShapes) {
    struct Case {
        int roiType;
        std::vector<int> dims;
        bool ok;
    };
    const std::vector<Case> cases = {
        {2, {4, 2}, true}, {2, {4}, true},  {2, {5, 1}, false}, {2, {4, 0}, false},
        {3, {8, 3}, true}, {3, {12}, true}, {3, {7, 1}, false}, {3, {6, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "p4=" << c.roiType << " dims " << ::testing::PrintToString(c.dims));
        // Regions come from the port while the transformation stays in the dialog, so the region
        // input is port 1.
        auto b = warp({{4, std::to_string(c.roiType)}, {5, "2"}});
        b->offerInput(0, offer({8, 10}, 0));
        b->offerInput(1, offer(c.dims));
        EXPECT_EQ(b->setup(), c.ok) << joined(errors(*b));
        if (!c.ok) {
            EXPECT_EQ(errors(*b), std::vector<std::string>{kVision + "wrongROIDims"});
            EXPECT_EQ(b->inputPort(1).width, -1);
        }
    }
}

// ---- Propagation ------------------------------------------------------------------------------

TEST(WarpBlockPropagation, ImageDimensionsInputFirstAndOutputFirst) {
    struct Case {
        const char* what;
        Order order;
        // Setting Order::OutputFirst together with an output offer exercises the output callback
        // before the input one.
        bool toOutput;  // the record is offered to the output, else to the input
        std::vector<int> dims;
        bool ok;
    };
    // The image must be M by N or M by N by P with M and N both above 1. A single row, a single
    // column and a fourth dimension are all rejected.
    const std::vector<Case> cases = {
        {"M by N by P input", Order::InputFirst, false, {6, 7, 3}, true},
        {"M by N input", Order::InputFirst, false, {6, 7}, true},
        {"1 by N input", Order::InputFirst, false, {1, 7}, false},
        {"N by 1 input", Order::InputFirst, false, {6, 1}, false},
        {"four dimensions", Order::InputFirst, false, {6, 7, 2, 2}, false},
        {"M by N by P output", Order::OutputFirst, true, {6, 7, 3}, true},
        {"1 by N output", Order::OutputFirst, true, {1, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = warp();
        b->setOrder(c.order);
        if (c.toOutput)
            b->offerOutput(0, offer(c.dims));
        else
            b->offerInput(0, offer(c.dims));
        // Set-up must fail exactly for the shapes listed as not ok.
        EXPECT_EQ(b->setup(), c.ok) << joined(errors(*b));
        if (c.ok) {
            // The output follows the input and the input the output.
            EXPECT_EQ(b->inputPort(0).dims, c.dims);
            EXPECT_EQ(b->outputPort(0).dims, c.dims);
        } else {
            // On rejection neither port gets a width, whichever side was offered.
            EXPECT_EQ(errors(*b), std::vector<std::string>{kVision + "imgNotMxNOrMxNxP"});
            EXPECT_EQ(b->inputPort(0).width, -1);
            EXPECT_EQ(b->outputPort(0).width, -1);
        }
    }
}

// With parameter 11 at 2, the size [rows cols] and the corner give an inclusive view port.
// Zero-based corner [10 20] spans rows 10..109 and columns 20..69. One-based reads the corner as
// [col row], giving rows 20..119 and columns 10..59. The output is always 100 by 50 with the
// input's three planes.
TEST(WarpBlockPropagation, OutputViewPortOfAGivenOutputSize) {
    // The output takes the view port's size and the input's planes.
    for (int layout : {0, 1}) {
        SCOPED_TRACE(layout);
        // The one-based layout needs the transposed 3-by-2 matrix, because the 2-by-3 default
        // fails its shape check.
        auto b = warp({{11, "2"}, {12, "[100 50]"}, {13, "[10 20]"}, {15, std::to_string(layout)},
                       {1, layout ? "[1 0; 0 1; 0 0]" : "[1 0 0; 0 1 0]"}});
        b->offerInput(0, offer({480, 640, 3}, 0));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(b->outputPort(0).dims, (std::vector<int>{100, 50, 3}));
        EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{480, 640, 3}));
        inContext(*b, [&](SysObjAdaptorSFun* S) {
            int r0, c0, r1, c1;
            getOutputViewPort(S, &r0, &c0, &r1, &c1);
            if (layout)  // one-based corners are given column first
                EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{20, 10, 119, 59}));
            else
                EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{10, 20, 109, 69}));
        });
        // The view port has 100 rows, so 2 × 100 = 200.
        EXPECT_EQ(b->workVectors().at(0).name, "DW_PTS");
        EXPECT_EQ(b->workVectors().at(0).width, 200);  // two per output row
    }
    // Output first: the record must match the view port.
    for (const auto& c : std::vector<std::pair<std::vector<int>, bool>>{{{100, 200}, true},
                                                                         {{200, 100}, false},
                                                                         {{100, 200, 3}, true}}) {
        // The output record must have the view port's rows and columns, 100 by 200 here. A swapped
        // record fails with outDimsSettingDiffer, while a third dimension is left free.
        SCOPED_TRACE(::testing::PrintToString(c.first));
        auto b = warp({{11, "2"}, {12, "[100 200]"}, {13, "[1 1]"}});
        b->setOrder(Order::OutputFirst);
        b->offerOutput(0, offer(c.first));
        EXPECT_EQ(b->setup(), c.second) << joined(errors(*b));
        if (c.second) {
            EXPECT_EQ(b->outputPort(0).dims, c.first);
            // Output-first set-up with nothing offered to the input leaves the image at its
            // default 2 by 2.
            EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{2, 2}));  // the input's default
        } else {
            EXPECT_EQ(errors(*b), std::vector<std::string>{kVision + "outDimsSettingDiffer"});
            EXPECT_EQ(b->callLog().back(), "mdlSetOutputPortDimensionInfo");
        }
    }
}

// With an output as large as the input, the view port covers the whole image. A 480-by-640 image
// spans 0..479 and 0..639 zero-based, and 1..480 and 1..640 one-based.
TEST(WarpBlockPropagation, OutputViewPortOfAnOutputAsLargeAsTheInput) {
    for (int layout : {0, 1}) {
        auto b = warp({{15, std::to_string(layout)}, {1, layout ? "[1 0; 0 1; 0 0]" : "[1 0 0; 0 1 0]"}});
        b->offerInput(0, offer({480, 640}, 1));
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        inContext(*b, [&](SysObjAdaptorSFun* S) {
            int r0, c0, r1, c1;
            getOutputViewPort(S, &r0, &c0, &r1, &c1);
            const int o = layout ? 1 : 0;
            EXPECT_EQ((std::vector<int>{r0, c0, r1, c1}), (std::vector<int>{o, o, 479 + o, 639 + o}));
        });
    }
}

// With no offers at all, the image and output default to 2 by 2. A transformation port defaults to
// one affine matrix in the layout's shape (2×3 or 3×2). A region port defaults to one region laid
// out along the layout's count direction: 4×1 zero-based rectangles, 1×6 one-based polygons, 1×4
// one-based rectangles. A given output size replaces the output's default.
TEST(WarpBlockPropagation, DefaultDimensionsOfPortsLeftOpen) {
    struct Case {
        Params params;
        std::vector<int> output, tform, roi;
    };
    const std::vector<Case> cases = {
        {{{0, "2"}, {4, "2"}, {5, "2"}}, {2, 2}, {2, 3}, {4, 1}},
        {{{0, "2"}, {4, "3"}, {5, "2"}, {15, "1"}}, {2, 2}, {3, 2}, {1, 6}},
        {{{0, "2"}, {11, "2"}, {12, "[30 40]"}}, {30, 40}, {2, 3}, {}},
        {{{4, "2"}, {5, "2"}, {15, "1"}, {1, "[1 0; 0 1; 0 0]"}}, {2, 2}, {}, {1, 4}},
    };
    for (const Case& c : cases) {
        auto b = warp(c.params);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        EXPECT_EQ(b->inputPort(0).dims, (std::vector<int>{2, 2}));
        EXPECT_EQ(b->outputPort(0).dims, c.output);
        // The transformation port, when present, directly follows the image, and the region port
        // comes after it.
        int port = 1;
        if (!c.tform.empty()) {
            EXPECT_EQ(b->inputPort(port++).dims, c.tform);
        }
        if (!c.roi.empty()) {
            EXPECT_EQ(b->inputPort(port).dims, c.roi);
        }
    }
}

// Two frames of different sizes make the image variable size. Only output mode 1 lets the output
// follow that size, while mode 2 keeps the fixed size given by parameter 12.
TEST(WarpBlockPropagation, VariableSizeImagesAndTheOutputModes) {
    for (int mode : {1, 2}) {
        for (bool variable : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "p11=" << mode << (variable ? " variable" : " fixed"));
            auto b = warp({{11, std::to_string(mode)}, {12, "[4 6]"}});
            // A single frame keeps the image fixed at 5 by 7.
            std::vector<Signal> frames = {zeros({5, 7})};
            if (variable) frames.push_back(zeros({3, 4}));
            b->setInputFrames(0, frames);
            ASSERT_TRUE(b->setup()) << joined(errors(*b));
            EXPECT_EQ(b->inputPort(0).dimsMode, variable ? 1 : 0);
            // Only an output as large as the input follows a variable-size input.
            EXPECT_EQ(b->outputPort(0).dimsMode, variable && mode == 1 ? 1 : 0);
            EXPECT_EQ(b->outputPort(0).dims, mode == 1 ? (std::vector<int>{5, 7}) : (std::vector<int>{4, 6}));
            // An empty string means the setting was never made, so both settings belong to output
            // mode 1 only.
            EXPECT_EQ(b->setting("ssSetSignalSizesComputeType"), mode == 1 ? "(0)" : "");
            EXPECT_EQ(b->setting("ssSetInputPortDimsSameAsOutputPortDims"), mode == 1 ? "(0, 0)" : "");
            if (variable && mode == 1) {
                // The output's current size is checked after the second frame, so it must follow
                // the 3-by-4 frame at run time as well.
                ASSERT_TRUE(b->step(2));  // the second frame is 3 by 4
                EXPECT_EQ(b->outputPort(0).currentDims, (std::vector<int>{3, 4}));
            }
        }
    }
}

TEST(WarpBlockPropagation, DataTypes) {
    struct Case {
        const char* what;
        Params params;
        Order order;
        std::map<int, int> inputTypes;  // offered, by input port
        // Type codes as the case names use them: 0 double, 1 single, 2 int8, 3 uint8, 4 int16, 6
        // int32, 7 uint32, 8 boolean.
        int outputType;                 // offered to the image output, -1 none
        std::vector<std::string> reports;
        // Read as every input in port order and then the image output. Region ports stay at int32
        // (6) unless offered uint8 or single.
        std::vector<int> settled;  // the inputs' types, then the image output's
        int logging = 0;
    };
    const std::string notSupported = "Calvora:sim:dataTypeNotSupported";
    const Params tformAndROI = {{0, "2"}, {4, "2"}, {5, "2"}};
    // The image, transformation and output share one floating type, which any of them can set,
    // including single regions. Regions may instead be uint8 or int32, but regions of another
    // floating type than the image fail. Unsupported types fail on any port. Logging fails only
    // once a type has been offered to the image.
    const std::vector<Case> cases = {
        {"double image", {}, Order::InputFirst, {{0, 0}}, -1, {}, {0, 0}},
        {"single image with both inputs", tformAndROI, Order::InputFirst, {{0, 1}}, -1, {}, {1, 1, 6, 1}},
        {"nothing offered", tformAndROI, Order::InputFirst, {}, -1, {}, {0, 0, 6, 0}},
        {"single transformation", tformAndROI, Order::InputFirst, {{1, 1}}, -1, {}, {1, 1, 6, 1}},
        {"single output first", tformAndROI, Order::OutputFirst, {}, 1, {}, {1, 1, 6, 1}},
        {"uint8 regions with a double image", tformAndROI, Order::InputFirst, {{0, 0}, {2, 3}}, -1, {},
         {0, 0, 3, 0}},
        {"single regions set the image", tformAndROI, Order::InputFirst, {{2, 1}}, -1, {}, {1, 1, 1, 1}},
        {"single regions with a double image", tformAndROI, Order::InputFirst, {{0, 0}, {2, 1}}, -1,
         {kVision + "imageTFormAndROISameType"}, {}},
        {"int8 image", {}, Order::InputFirst, {{0, 2}}, -1, {notSupported}, {}},
        {"int16 transformation", tformAndROI, Order::InputFirst, {{1, 4}}, -1, {notSupported}, {}},
        {"boolean regions", tformAndROI, Order::InputFirst, {{2, 8}}, -1, {notSupported}, {}},
        {"uint32 output", {}, Order::OutputFirst, {}, 7, {notSupported}, {}},
        {"logging a typed image", {}, Order::InputFirst, {{0, 0}}, -1, {kVision + "minMaxLogNotSupported"}, {}, 1},
        {"logging without a type offered", {}, Order::InputFirst, {}, -1, {}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = warp(c.params);
        b->setOrder(c.order);
        b->setMinMaxOverflowLogging(c.logging);
        for (const auto& t : c.inputTypes) b->offerInput(t.first, typeOffer(t.second));
        if (c.outputType >= 0) b->offerOutput(0, typeOffer(c.outputType));
        const bool ok = b->setup();
        EXPECT_EQ(errors(*b), c.reports);
        // A case passes set-up exactly when it expects no reports, so the settled types are
        // compared only for successful set-ups.
        EXPECT_EQ(ok, c.reports.empty());
        if (ok) {
            std::vector<int> settled;
            for (int p = 0; p < b->numInputs(); ++p) settled.push_back(b->inputPort(p).dataType);
            settled.push_back(b->outputPort(0).dataType);
            EXPECT_EQ(settled, c.settled);
        }
        expectCatalogued(*b);
    }
}

// The callbacks on their own, as the simulator calls them while it
// propagates: each test runs mdlInitializeSizes first.
struct DirectBlock {
    // Declared before block, so the module is loaded before the constructor runs the first
    // callback.
    Callbacks cb;
    std::unique_ptr<Block> block;
    // Only mdlInitializeSizes runs, not setup, so the ports exist but nothing has been propagated
    // before each test drives single callbacks.
    explicit DirectBlock(const Params& params) : block(warp(params)) {
        inContext(*block, [&](SysObjAdaptorSFun* S) { cb.initializeSizes(S); });
    }
    // Runs fn as a callback; returns the block's reports.
    std::vector<std::string> run(const std::function<void(SysObjAdaptorSFun*)>& fn) {
        // The success flag is ignored, and callers judge the outcome by the error keys returned.
        block->runInContext(fn);
        return errors(*block);
    }
};

// Both flag outputs, ports 1 and 2 with rectangles and both flags on, are driven through the
// output dimension callback directly. The two-element record (wide) is refused with
// errROIClipOutNotBool and the port keeps one element. The one-element record (single) passes
// without reports.
TEST(WarpBlockPropagation, FlagOutputsTakeOnlyOneElement) {
    DirectBlock d({{4, "2"}, {8, "1"}, {14, "1"}});
    for (int port : {1, 2}) {
        int two = 2, one = 1;
        const DimsInfo_tag wide = {2, 1, &two}, single = {1, 1, &one};
        EXPECT_EQ(d.run([&](SysObjAdaptorSFun* S) { d.cb.setOutputDims(S, port, &wide); }),
                  std::vector<std::string>{kVision + "errROIClipOutNotBool"});
        EXPECT_EQ(d.block->outputPort(port).dims, std::vector<int>{1});
        EXPECT_TRUE(d.run([&](SysObjAdaptorSFun* S) { d.cb.setOutputDims(S, port, &single); }).empty());
    }
}

// The transformation port is made single directly, and the image type then arrives as double
// through either the input or the output callback. Either way the mismatch must be reported, a
// path the simulator's propagation never reaches.
TEST(WarpBlockPropagation, ImageAndTransformationTypesMustAgree) {
    for (bool viaOutput : {false, true}) {
        DirectBlock d({{0, "2"}});
        auto reports = d.run([&](SysObjAdaptorSFun* S) {
            sysobj::ssSetInputPortDataType(S, 1, sysobj::SS_SINGLE);
            if (viaOutput)
                d.cb.setOutputType(S, 0, sysobj::SS_DOUBLE);
            else
                d.cb.setInputType(S, 0, sysobj::SS_DOUBLE);
        });
        EXPECT_EQ(reports, std::vector<std::string>{kVision + "imageAndTFormSameType"});
    }
}

// The default-type callback copies a typed transformation port's single type to the image input
// and output. The region port gets int32.
TEST(WarpBlockPropagation, DefaultTypesFollowTheTransformationAndStayFloating) {
    // A typed transformation input gives its type to the image.
    DirectBlock d({{0, "2"}, {4, "3"}, {5, "2"}});
    EXPECT_TRUE(d.run([&](SysObjAdaptorSFun* S) {
                     sysobj::ssSetInputPortDataType(S, 1, sysobj::SS_SINGLE);
                     d.cb.setDefaultTypes(S);
                 }).empty());
    EXPECT_EQ(d.block->inputPort(0).dataType, 1);
    EXPECT_EQ(d.block->outputPort(0).dataType, 1);
    EXPECT_EQ(d.block->inputPort(1).dataType, 1);
    EXPECT_EQ(d.block->inputPort(2).dataType, 6);  // regions: int32

    // An open transformation input takes the image's type.
    DirectBlock e({{0, "2"}});
    EXPECT_TRUE(e.run([&](SysObjAdaptorSFun* S) {
                     sysobj::ssSetInputPortDataType(S, 0, sysobj::SS_SINGLE);
                     sysobj::ssSetOutputPortDataType(S, 0, sysobj::SS_SINGLE);
                     e.cb.setDefaultTypes(S);
                 }).empty());
    EXPECT_EQ(e.block->inputPort(1).dataType, 1);
}

// ---- Run-time parameters and work vectors ---------------------------------------------------

struct WorkVector {
    std::string name;
    int width;
    int dataType;
    // The registered usage code, compared as an integer.
    int usage;
};

// Compares the registered work vectors in registration order, so a missing or extra vector also
// fails the size check. Every work vector must be real (complexity 0).
void expectWorkVectors(const Block& b, const std::vector<WorkVector>& expected) {
    const auto views = b.workVectors();
    ASSERT_EQ(views.size(), expected.size());
    for (size_t k = 0; k < views.size(); ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_EQ(views[k].name, expected[k].name);
        EXPECT_EQ(views[k].width, expected[k].width);
        EXPECT_EQ(views[k].dataType, expected[k].dataType);
        EXPECT_EQ(views[k].usage, expected[k].usage);
        EXPECT_EQ(views[k].complexity, 0);
    }
}

// Ordered like the run-time parameter indices, since getRTPIndex(S, k) is checked against the name
// at position k.
const char* const kRTPNames[RTP_COUNT] = {"FILLVALUE_RTP", "TFORM_RTP", "ROI_RTP", "TOLERANCE_RTP"};
// Ordered like the work-vector indices, for the same name-for-name check in
// expectIndicesMatchRegistration.
const char* const kDWorkNames[DW_COUNT] = {"DW_PTS",        "DW_PIXRANGE", "DW_ROWCOEFF", "DW_COLCOEFF",
                                           "DW_INVTFORM",   "DW_VERTICE",  "DW_CDTARRAY", "DW_CDTCOEFF",
                                           "DW_RECTEDGE",   "DW_BKRECTEDGE", "DW_ROIEDGE", "DW_BKROIEDGE",
                                           "DW_INBBOX",     "DW_VERTICEBDY", "DW_ROI"};

// The index queries agree with what was registered, name for name.
void expectIndicesMatchRegistration(Block& b) {
    const auto rtps = b.runTimeParams();
    const auto dworks = b.workVectors();
    inContext(b, [&](SysObjAdaptorSFun* S) {
        for (int k = 0; k < RTP_COUNT; ++k) {
            // A non-negative index must point at the registered entry of that name. A negative one
            // means the entry was not registered, so no registered entry may carry the name.
            const int index = getRTPIndex(S, k);
            if (index >= 0)
                EXPECT_EQ(rtps.at(static_cast<size_t>(index)).name, kRTPNames[k]);
            else
                for (const auto& r : rtps) EXPECT_NE(r.name, kRTPNames[k]);
        }
        // Asking for the count itself returns how many were registered, for example 2 for a fill
        // value and one dialog transformation.
        EXPECT_EQ(getRTPIndex(S, RTP_COUNT), static_cast<int>(rtps.size()));
        for (int k = 0; k < DW_COUNT; ++k) {
            const int index = getDWorkIndex(S, k);
            if (index >= 0)
                EXPECT_EQ(dworks.at(static_cast<size_t>(index)).name, kDWorkNames[k]);
            else
                for (const auto& w : dworks) EXPECT_NE(w.name, kDWorkNames[k]);
        }
        EXPECT_EQ(getDWorkIndex(S, DW_COUNT), static_cast<int>(dworks.size()));
        // Indices outside 0..count, such as -1 and 99, must answer -1 for both queries.
        for (int bad : {-1, 99}) {
            EXPECT_EQ(getRTPIndex(S, bad), -1);
            EXPECT_EQ(getDWorkIndex(S, bad), -1);
        }
    });
}

// Reads numElements values as double. The tests call it only on parameters registered with type 0.
std::vector<double> doubles(const host::sim::RunTimeParamView& r) {
    const double* p = static_cast<const double*>(r.data);
    return std::vector<double>(p, p + r.numElements);
}

// Whole-image mode registers no region parameter, and without approximation there is no tolerance,
// leaving only the fill value and the dialog transformation. The matrix [1 0 0; 0 1 0] appears
// column by column as 1 0 0 1 0 0. DW_PTS is 16 because the 8-row output takes two per row.
TEST(WarpBlockWorkWidths, NearestNeighbourAffineFromTheDialogOnTheWholeImage) {
    auto b = warp({{10, "[7 8 9]"}});
    // Three planes let the three-value fill vector pass its one-value-per-plane rule.
    b->offerInput(0, offer({8, 10, 3}, 0));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    const auto rtps = b->runTimeParams();
    ASSERT_EQ(rtps.size(), 2u);
    EXPECT_EQ(rtps[0].name, "FILLVALUE_RTP");
    EXPECT_EQ(rtps[0].dialogIndex, 10);
    EXPECT_EQ(doubles(rtps[0]), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(rtps[1].name, "TFORM_RTP");
    EXPECT_EQ(rtps[1].dialogIndex, 1);
    EXPECT_EQ(rtps[1].dims, (std::vector<int>{2, 3}));
    EXPECT_EQ(doubles(rtps[1]), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    for (const auto& r : rtps) EXPECT_EQ(r.dataType, 0);
    // The whole-image regions come from parameter 7: one triangle, 3 x 2 values.
    expectWorkVectors(*b, {{"DW_PTS", 16, 0, 2},
                           {"DW_PIXRANGE", 4, 0, 0},
                           {"DW_INVTFORM", 6, 0, 0},
                           {"DW_CDTARRAY", 8, 0, 2},
                           {"DW_RECTEDGE", 36, 6, 0},
                           {"DW_BKRECTEDGE", 36, 6, 0},
                           {"DW_INBBOX", 4, 0, 0},
                           {"DW_VERTICEBDY", 8, 6, 2},
                           {"DW_ROI", 6, 0, 2}});
    expectIndicesMatchRegistration(*b);
}

// Set-up fails at block start, but only after the work vectors were registered, so their widths
// can still be checked. The transformation comes from the port, so only the fill value and the
// dialog polygons (parameter 7) are registered, all in the image's single type. The 3×3 matrix
// form gives DW_INVTFORM 9, DW_VERTICE is 2 polygons × 5 vertices = 10, and DW_ROI holds all 20
// values.
TEST(WarpBlockWorkWidths, ThreeProjectiveTransformationsFromThePortAndTwoPolygons) {
    // Two polygons of five vertices, one per column; bilinear interpolation.
    auto b = warp({{0, "2"}, {4, "3"}, {7, shaped(10, 2)}, {9, "2"}});
    b->offerInput(0, offer({8, 10}, 1));
    // A 9-by-3 port record is three projective transformations, while parameter 7 gives only two
    // regions.
    b->offerInput(1, offer({9, 3}));
    // Block start refuses three transformations for two regions, after the
    // work vectors were registered.
    EXPECT_FALSE(b->setup());
    EXPECT_EQ(errors(*b), std::vector<std::string>{kVision + "tranMatsROIDiffer"});
    const auto rtps = b->runTimeParams();
    ASSERT_EQ(rtps.size(), 2u);
    EXPECT_EQ(rtps[0].name, "FILLVALUE_RTP");
    EXPECT_EQ(rtps[1].name, "ROI_RTP");
    EXPECT_EQ(rtps[1].dialogIndex, 7);
    for (const auto& r : rtps) EXPECT_EQ(r.dataType, 1);
    // In this test and the next two, the ROIEDGE width equals 9 × vertices per region × the larger
    // of the region and transformation counts: 9·5·3 = 135 here, 9·4·2 = 72 and 9·4·3 = 108 below.
    expectWorkVectors(*b, {{"DW_PTS", 16, 1, 2},
                           {"DW_PIXRANGE", 4, 1, 0},
                           {"DW_ROWCOEFF", 2, 1, 2},
                           {"DW_COLCOEFF", 2, 1, 2},
                           {"DW_INVTFORM", 9, 1, 0},
                           {"DW_VERTICE", 10, 6, 2},
                           {"DW_CDTARRAY", 8, 1, 2},
                           {"DW_RECTEDGE", 108, 6, 0},
                           {"DW_ROIEDGE", 135, 6, 0},
                           {"DW_INBBOX", 4, 1, 0},
                           {"DW_VERTICEBDY", 8, 6, 2},
                           {"DW_ROI", 20, 1, 2}});
    expectIndicesMatchRegistration(*b);
}

// A projective matrix with approximation on registers all four run-time parameters, including the
// 0.25 tolerance. Only this case registers DW_CDTCOEFF. Dialog rectangles also get the BK backup
// edge tables. The two rectangles give DW_VERTICE and DW_ROI 2 × 4 = 8.
TEST(WarpBlockWorkWidths, ApproximatedProjectiveBicubicWithDialogRectangles) {
    // One projective matrix, approximated; two rectangles from the dialog.
    auto b = warp({{1, "[1 0 0; 0 1 0; 0 0 1]"},
                   {2, "1"},
                   {3, "0.25"},
                   {4, "2"},
                   {6, "[1 2; 1 2; 4 4; 5 5]"},
                   {9, "3"}});
    b->offerInput(0, offer({8, 10}, 0));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    const auto rtps = b->runTimeParams();
    ASSERT_EQ(rtps.size(), 4u);
    const std::vector<std::string> names = {rtps[0].name, rtps[1].name, rtps[2].name, rtps[3].name};
    EXPECT_EQ(names, (std::vector<std::string>{"FILLVALUE_RTP", "TFORM_RTP", "ROI_RTP", "TOLERANCE_RTP"}));
    EXPECT_EQ(rtps[2].dialogIndex, 6);
    EXPECT_EQ(doubles(rtps[3]), std::vector<double>{0.25});
    expectWorkVectors(*b, {{"DW_PTS", 16, 0, 2},
                           {"DW_PIXRANGE", 4, 0, 0},
                           {"DW_ROWCOEFF", 4, 0, 2},
                           {"DW_COLCOEFF", 4, 0, 2},
                           {"DW_INVTFORM", 9, 0, 0},
                           {"DW_VERTICE", 8, 6, 2},
                           {"DW_CDTARRAY", 10, 0, 2},
                           {"DW_CDTCOEFF", 6, 0, 2},
                           {"DW_RECTEDGE", 36, 6, 0},
                           {"DW_BKRECTEDGE", 36, 6, 0},
                           {"DW_ROIEDGE", 72, 6, 0},
                           {"DW_BKROIEDGE", 72, 6, 0},
                           {"DW_INBBOX", 4, 0, 0},
                           {"DW_VERTICEBDY", 8, 6, 2},
                           {"DW_ROI", 8, 0, 2}});
    expectIndicesMatchRegistration(*b);
}

// Three int32 rectangles arrive on port 1, 4 values each. Because the dialog transformation is
// affine, approximation adds neither a tolerance parameter nor DW_CDTCOEFF, and port regions get
// no DW_BKROIEDGE. DW_ROI holds 4 × 3 = 12 values.
TEST(WarpBlockWorkWidths, RectanglesFromThePortHaveNoBackupTables) {
    auto b = warp({{4, "2"}, {5, "2"}, {2, "1"}});
    b->offerInput(0, offer({8, 10}, 0));
    b->offerInput(1, offer({4, 3}, 6));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    ASSERT_EQ(b->runTimeParams().size(), 2u);  // affine: no tolerance even when approximating
    expectIndicesMatchRegistration(*b);
    const auto views = b->workVectors();
    // Returns -1 for a name that was never registered, which is how the absent tables are
    // detected.
    auto width = [&](const std::string& name) {
        for (const auto& w : views)
            if (w.name == name) return w.width;
        return -1;
    };
    EXPECT_EQ(width("DW_BKROIEDGE"), -1);
    EXPECT_EQ(width("DW_ROIEDGE"), 9 * 4 * 3);
    EXPECT_EQ(width("DW_ROI"), 12);
    EXPECT_EQ(width("DW_CDTCOEFF"), -1);
}

// With minimum/maximum logging on and no type offered, the index vectors DW_RECTEDGE and
// DW_VERTICEBDY take the image's type 0 in simulation mode 0 and int32 (6) in modes 2 and 3.
TEST(WarpBlockWorkWidths, IndexVectorsKeepTheImageTypeWhenLoggingStopsTheSimulation) {
    for (int simMode : {0, 2, 3}) {
        SCOPED_TRACE(simMode);
        auto b = warp();
        b->setMinMaxOverflowLogging(1);
        b->setSimMode(simMode);
        ASSERT_TRUE(b->setup()) << joined(errors(*b));
        for (const auto& w : b->workVectors())
            if (w.name == "DW_RECTEDGE" || w.name == "DW_VERTICEBDY") {
                EXPECT_EQ(w.dataType, simMode == 0 ? 0 : 6) << w.name;
            }
    }
}

// Simulation mode 1 accepts an empty matrix and empty polygons, as in the parameter checks. Their
// run-time parameters are still registered with zero elements, and the edge and region vectors get
// width 0.
TEST(WarpBlockWorkWidths, EmptyDialogDataInSimulationMode1GiveEmptyRunTimeParameters) {
    auto b = warp({{1, "[]"}, {4, "3"}, {7, "[]"}});
    b->setSimMode(1);
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    const auto rtps = b->runTimeParams();
    ASSERT_EQ(rtps.size(), 3u);
    EXPECT_EQ(rtps[1].name, "TFORM_RTP");
    EXPECT_EQ(rtps[1].numElements, 0);
    EXPECT_EQ(rtps[2].name, "ROI_RTP");
    EXPECT_EQ(rtps[2].numElements, 0);
    for (const auto& w : b->workVectors())
        if (w.name == "DW_RECTEDGE" || w.name == "DW_ROIEDGE" || w.name == "DW_ROI") {
            EXPECT_EQ(w.width, 0) << w.name;
        }
}

// A 12-element region vector reads as 12 by 1 by 1, and the 4-by-5-by-3 image keeps its planes. A
// null planes pointer is accepted for the output. The 12 values form one polygon of 6 vertices.
TEST(WarpBlockWorkWidths, PortSizes) {
    auto b = warp({{4, "3"}, {5, "2"}});
    b->offerInput(0, offer({4, 5, 3}, 0));
    b->offerInput(1, offer({12}));
    ASSERT_TRUE(b->setup()) << joined(errors(*b));
    inContext(*b, [&](SysObjAdaptorSFun* S) {
        int rows, cols, planes;
        getInputPortSize(S, 1, &rows, &cols, &planes);
        EXPECT_EQ((std::vector<int>{rows, cols, planes}), (std::vector<int>{12, 1, 1}));
        getInputPortSize(S, 0, &rows, &cols, &planes);
        EXPECT_EQ((std::vector<int>{rows, cols, planes}), (std::vector<int>{4, 5, 3}));
        getOutputPortSize(S, 0, &rows, &cols, nullptr);
        EXPECT_EQ((std::vector<int>{rows, cols}), (std::vector<int>{4, 5}));
        int n, len;
        EXPECT_TRUE(getROIInfo(S, &n, &len, nullptr, nullptr));
        EXPECT_EQ((std::vector<int>{n, len}), (std::vector<int>{1, 6}));
    });
}

// ---- Termination, identifiers, injected failures ------------------------------------------------

struct CountedObject : ApplyGeoTFormBase {
    // Points at a counter owned by the test, which the destructor increments.
    int* destroyed;
    explicit CountedObject(int* d) : destroyed(d) {}
    ~CountedObject() override { ++*destroyed; }
    // The overrides do nothing, so the only observable effect of the object is its destruction.
    bool run(bool) override { return true; }
    void setNumTForm(int32_t) override {}
    void setROISize(int32_t, int32_t) override {}
    void setInputSize(int32_t, int32_t) override {}
    void setOutputSize(int32_t, int32_t) override {}
};

// The object built at block start is freed first, and the counted object takes its place as user
// data. Terminate must delete that object exactly once and clear the pointer, and destroying the
// block afterwards must not delete it again.
TEST(WarpBlockTerminate, DeletesTheSimulationObjectOnce) {
    int destroyed = 0;
    auto b = warp();
    ASSERT_TRUE(b->setup());
    inContext(*b, [&](SysObjAdaptorSFun* S) {
        delete static_cast<ApplyGeoTFormBase*>(sysobj::ssGetUserData(S));  // the object block start built
        sysobj::ssSetUserData(S, new CountedObject(&destroyed));
    });
    b->terminate();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(b->userData(), nullptr);
    b.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(WarpBlockCatalog, EveryIdentifierInTheSourcesIsCatalogued) {
    // The helper's return value must exceed 20, so the scan has to find a substantial number of
    // identifiers across both sources.
    EXPECT_GT(block_test::expectSourcesCatalogued({"/sfun/warpblock.cpp", "/sfun/warp/block_settings.cpp"}), 20);
}

TEST(WarpBlockSetup, InjectedFailuresStopTheSequenceCleanly) {
    struct Case {
        const char* service;
        // The call to the service that fails; 1 is the first call, 2 the second.
        int occurrence;
        Params params;
        std::vector<std::string> reports;
        // The callback that must be the last one logged. A work-width failure ends in
        // mdlTerminate, so the object is released after a late failure.
        const char* lastCallback;
    };
    const std::string refused = "Calvora:sim:refused";
    const Params allPorts = {{0, "2"}, {4, "2"}, {5, "2"}, {8, "1"}, {14, "1"}};
    // Failures in mdlInitializeSizes stop set-up before the options are written. The second
    // output-dimension call already belongs to input propagation. Refused allocations in
    // mdlSetWorkWidths add their own dspshared report after the refusal and then go straight to
    // termination.
    const std::vector<Case> cases = {
        {"registerSFunctionParams", 1, {}, {refused}, "mdlInitializeSizes"},
        {"ssSetNumInputPorts", 1, {}, {refused}, "mdlInitializeSizes"},
        {"ssSetInputPortDimensionInfo", 1, allPorts, {refused}, "mdlInitializeSizes"},
        {"ssSetInputPortDimensionInfo", 3, allPorts, {refused}, "mdlInitializeSizes"},
        {"ssSetNumOutputPorts", 1, {}, {refused}, "mdlInitializeSizes"},
        {"ssSetOutputPortDimensionInfo", 1, {}, {refused}, "mdlInitializeSizes"},
        {"ssSetOutputPortVectorDimension", 2, allPorts, {refused}, "mdlInitializeSizes"},
        {"ssSetNumDWork", 1, {}, {refused}, "mdlInitializeSizes"},
        {"dspParam", 1, {}, {refused}, "mdlCheckParameters"},
        {"ssSetOutputPortDimensionInfo", 2, {}, {refused}, "mdlSetInputPortDimensionInfo"},
        {"ssSetInputPortMatrixDimensions", 1, allPorts, {refused}, "mdlSetDefaultPortDimensionInfo"},
        {"ssSetNumRunTimeParams", 1, {}, {refused, "dspshared:system:rtpAllocFailed"}, "mdlTerminate"},
        {"ssSetNumDWork", 2, {}, {refused, "dspshared:system:memoryAllocationFailed"}, "mdlTerminate"},
        {"dspParam", 2, {}, {refused}, "mdlTerminate"},  // the region reader of mdlSetWorkWidths
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.service << " #" << c.occurrence);
        auto b = warp(c.params);
        // The default-dimension case must leave the image unoffered, otherwise
        // mdlSetDefaultPortDimensionInfo would have nothing to default.
        if (std::string(c.lastCallback) != "mdlSetDefaultPortDimensionInfo") b->offerInput(0, offer({8, 10}, 0));
        b->injectFailure(c.service, c.occurrence);
        EXPECT_FALSE(b->setup());
        // Each injected failure must stop the simulation, not just fail this set-up.
        EXPECT_TRUE(b->stopped());
        EXPECT_EQ(errors(*b), c.reports);
        EXPECT_EQ(b->callLog().back(), c.lastCallback);
        if (std::string(c.lastCallback) == "mdlInitializeSizes") {
            EXPECT_EQ(b->setting("ssSetOptions"), "");  // the set-up stopped before its options
        }
        if (std::string(c.lastCallback) == "mdlTerminate") {
            const auto& log = b->callLog();
            // The callback just before termination must be mdlSetWorkWidths, showing that
            // termination followed the failure directly.
            EXPECT_EQ(log[log.size() - 2], "mdlSetWorkWidths");
        }
        expectCatalogued(*b);
    }
}

}  // namespace
