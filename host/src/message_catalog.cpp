// The texts of the host's message catalogs (host/include/catalog/): one
// sentence per identifier, with {1}, {2}, ... standing for the message's
// arguments in order.
#include <map>
#include <type_traits>

#include "catalog/binaryexpand.h"
#include "catalog/blender.h"
#include "catalog/blendsum.h"
#include "catalog/block_messages.h"
#include "catalog/chanmix.h"
#include "catalog/distmap.h"
#include "catalog/fieldsplit.h"
#include "catalog/intensity_u8.h"
#include "catalog/medtaglookup.h"
#include "catalog/runlengthseg.h"
#include "catalog/signshift16.h"
#include "catalog/sortform.h"
#include "catalog/tileread.h"
#include "internal.h"

namespace host {
namespace {

// An instance of message class M built with placeholder arguments: its
// identifier and its argument count are what the catalog records.
template <class M>
M sample() {
    // Chooses the first constructor form that M accepts, in this order: no arguments, one
    // std::string, one int64_t, then three int64_t values. if constexpr discards the branches not
    // taken, so only the chosen construction has to compile. A type that accepts none of the four
    // forms fails to compile in the last branch. The placeholder values are empty text or zero,
    // and only the identifier and the argument count of the result are ever read.
    if constexpr (std::is_default_constructible<M>::value)
        return M();
    else if constexpr (std::is_constructible<M, std::string>::value)
        return M(std::string());
    else if constexpr (std::is_constructible<M, int64_t>::value)
        return M(int64_t(0));
    else
        return M(int64_t(0), int64_t(0), int64_t(0));
}

// Pairs a message class with its catalog sentence. M is built once through sample, and the
// identifier and argument count are taken from that instance, so the catalog's key is always the
// identifier the class itself reports. The text is stored as given, and its {k} placeholders are
// not checked against anything here.
template <class M>
CatalogMessage entry(const char* text) {
    // A local instance for each call. entry is called only while buildCatalog runs, so this
    // construction cost is paid once for each catalog line, when the catalog is first built.
    const M m = sample<M>();
    // Brace-initialises a CatalogMessage in member order: identifier, argument count, text. The
    // recorded count comes from the sample instance. messageText later fills placeholders from the
    // arguments of the message it is given, not from this count.
    return {m.identifier(), m.args().size(), text};
}

// Builds the whole catalog as one vector, in the order written: the listed entries first, grouped
// by block and by function, then the parameter-name fragments appended at the end. It is called
// only to initialise the static in messageCatalog, so it runs once per process. The namespace
// aliases only shorten the qualified class names below.
std::vector<CatalogMessage> buildCatalog() {
    namespace vs = vision::system;
    namespace ds = dsp::system;
    namespace sh = dspshared::system;
    namespace img = images;
    // Each entry<...> call instantiates sample and entry for its class, so every class named here
    // must be declared by one of the catalog headers included above. Some sentences repeat between
    // entries, such as the output-class list and the ROI layout text. Each of those entries still
    // carries its own identifier.
    std::vector<CatalogMessage> c = {
        // Geometric-transform block.
        entry<vs::boundBoxROIInvalid>("Bounding box of ROI must hold 4 values for each rectangle, laid out as "
                                      "Layout switch sets."),
        entry<vs::errROIClipOutNotBool>("The ROI flag and clipping flag outputs must each be a single value."),
        entry<vs::fillValueClrPansDiffer>("Background fill value must be one value or one value for each colour "
                                          "plane of the image."),
        entry<vs::imageAndTFormSameType>("The image and the transformation input must have the same data type."),
        entry<vs::imageTFormAndROISameType>("A floating-point ROI input must have the data type of the image and "
                                            "the transformation input."),
        entry<vs::imgNotMxNOrMxNxP>("The image must be an M-by-N or M-by-N-by-P array with M and N at least 2."),
        entry<vs::minMaxLogNotSupported>("The geometric-transform block does not support min/max and overflow "
                                         "logging."),
        entry<vs::numColorsChanged>("The number of colour planes of the image must not change during the "
                                    "simulation."),
        entry<vs::outDimsSettingDiffer>("The output's dimensions must equal Output image size."),
        entry<vs::tranMatWrongDims>("The transformation input must be one affine or projective matrix, or "
                                    "transformations of 6 (affine) or 9 (projective) values each, laid out as "
                                    "Layout switch sets."),
        entry<vs::tranMatsROIDiffer>("The number of transformations and the number of regions of interest must be "
                                     "equal unless one of them is 1."),
        entry<vs::transMatrixDimInvalid>("Transformation matrix must be one affine or projective matrix, or "
                                         "transformations of 6 (affine) or 9 (projective) values each, laid out "
                                         "as Layout switch sets."),
        entry<vs::transToInfinity>("The transformation maps a point of the image to infinity."),
        entry<vs::verticesPolyInvalid>("Vertices of polygon ROI must hold an even number of at least 6 values for "
                                       "each polygon, laid out as Layout switch sets."),
        entry<vs::wrongROIDims>("The ROI input must hold 4 values for each rectangle, or an even number of at "
                                "least 6 values for each polygon."),

        // Filter blocks.
        entry<ds::biquadDenominatorWrongSize>("The denominator coefficients (input 3) must have 2 rows and one "
                                              "column for each section."),
        entry<ds::biquadNumeratorWrongSize>("The numerator coefficients (input 2) must have 3 rows and one column "
                                            "for each section."),
        entry<ds::biquadScaleValWrongSize>("The scale values (input 4) must be one row with one value more than "
                                           "there are sections."),
        entry<ds::coeffWordLengthsDiffer>("The coefficient inputs must all have the same word length."),
        entry<ds::coeffsNotRealVal>("The output is real, so SOS matrix and Scale values must be real."),
        entry<ds::cpxOutBufInitCondNotAllow>("Output buffer initial conditions must be real when the output is "
                                             "real."),
        entry<ds::dataArrMemAllocFailed>("There is not enough memory for the block's scale-value flags."),
        entry<ds::decimFactGTInRows>("Decimation factor is larger than the input frame, so at one rate the output "
                                     "frame would be empty."),
        entry<ds::denAccFracLenNotInt>("Denominator accumulator fraction length must be a whole number."),
        entry<ds::denFracLenNotInt>("Denominator fraction length must be a whole number."),
        entry<ds::denProdOutFracLenNotInt>("Denominator product output fraction length must be a whole number."),
        entry<ds::denStateFracLenNotInt>("Denominator state fraction length must be a whole number."),
        entry<ds::dfiltInFracLenNotInt>("Filter input fraction length must be a whole number."),
        entry<ds::dfiltInWordLenOutRange>("Filter input word length must be a whole number from 2 to 128."),
        entry<ds::filtStrucNotSupported>("The filter structure must be 0 (direct form I), 1 (direct form I "
                                         "transposed), 2 (direct form II) or 3 (direct form II transposed)."),
        entry<ds::inFixptFltFlptMismatch>("The filter object computes in fixed point, so the input must be fixed "
                                          "point."),
        entry<ds::inFlptFltFixptMismatch>("The filter object computes in floating point, so the input must be "
                                          "floating point."),
        entry<ds::inFltFraLenMismatch>("The filter object expects an input of word length {1} and fraction "
                                       "length {2}, but the input's fraction length is {3}."),
        entry<ds::inFltWdLenMismatch>("The filter object expects an input of word length {1} and fraction length "
                                      "{2}, but the input's word length is {3}."),
        entry<ds::inFrameSizDecErr>("At one rate the input frame must have Decimation factor times as many rows "
                                    "as the output frame."),
        entry<ds::inFrameSizDecMltErr>("At one rate the input frame's row count must be a multiple of Decimation "
                                       "factor."),
        entry<ds::inNotOutFrameDInterp>("At one rate the input frame must have the output frame's rows divided by "
                                        "Interpolation factor."),
        entry<ds::inOutFrameSizDiff>("Multirate, the input and output frames must have the same number of rows."),
        entry<ds::incorrectFilterDenICDims>("Denominator initial conditions must be one value, 2 values for each "
                                            "section, or a matrix of those for each channel."),
        entry<ds::incorrectFilterICDims>("Initial conditions must be one value, 2 values for each section, or a "
                                         "matrix of those for each channel."),
        entry<ds::incorrectFilterNumICDims>("Numerator initial conditions must be one value, 2 values for each "
                                            "section, or a matrix of those for each channel."),
        entry<ds::invalidModeMemFixpt>("With a fixed-point input the product output mode must be 0 or 2, the "
                                       "accumulator mode 0, 2 or 3 and the state mode 0, 2 or 4."),
        entry<ds::invalidModeMultcanFixpt>("The multiplicand mode must be 1, 2 or 3."),
        entry<ds::invalidModeSpecCoefFixpt>("With a fixed-point input the coefficient mode must be 0, 1 or 2."),
        entry<ds::invalidTapSumMode>("The multiplicand mode must be a whole number from 1 to 3."),
        entry<ds::leadDenomCoeffZero>("The leading denominator coefficient (a0) of every section of SOS matrix "
                                      "must not be 0."),
        entry<ds::maintainRateNotSupported>("At one rate the block needs frame-based input (columns as channels)."),
        entry<ds::multFracLenNotInt>("Multiplicand fraction length must be a whole number."),
        entry<ds::multWordLenOutRange>("Multiplicand word length must be a whole number from 2 to 128."),
        entry<ds::multirateNotAllowed>("A triggered or asynchronous sample time needs the one-rate option or a "
                                       "factor of 1."),
        entry<ds::numDenomCplxtyDiffer>("The numerator and denominator coefficient inputs must be both real or "
                                        "both complex."),
        entry<ds::outBufIntCondWrongDims>("Output buffer initial conditions must be one value, or one value for "
                                          "each element the output buffer holds."),
        entry<ds::outFrameSizDecErr>("At one rate the output frame must have the input frame's rows divided by "
                                     "Decimation factor."),
        entry<ds::outNotCmpxWhenInFiltCmpx>("The output must be complex exactly when the input or the coefficients "
                                            "are complex."),
        entry<ds::outNotInFrameXInterp>("At one rate the output frame must have Interpolation factor times as "
                                        "many rows as the input frame."),
        entry<ds::polyPhCoefWrongNum>("FIR filter coefficients must hold at least 2 values and at least as many "
                                      "as Decimation factor."),
        entry<ds::scaleFracLenNotInt>("Scale value fraction length must be a whole number."),
        entry<ds::scaleValNotScalarOrWrongLen>("Scale values must be one value, or one value more than SOS matrix "
                                               "has rows."),
        entry<ds::secInModeArgNotValid>("The section input mode must be a whole number from 1 to 3."),
        entry<ds::secOutModeArgNotValid>("The section output mode must be a whole number from 1 to 3."),
        entry<ds::sectOutWordLenOutRange>("Section output word length must be a whole number from 2 to 128."),
        entry<ds::sectionInFracLenNotInt>("Section input fraction length must be a whole number."),
        entry<ds::sectionOutFracLenNotInt>("Section output fraction length must be a whole number."),
        entry<ds::sosMatNotMx6>("SOS matrix must have 6 columns: b0, b1, b2, a0, a1, a2 of one section per row."),
        entry<ds::stageInWordLenOutRange>("Section input word length must be a whole number from 2 to 128."),

        entry<sh::backPropFixptMismatchSpec>("The output's fixed-point type differs from the block's output word "
                                             "and fraction length."),
        entry<sh::errorWritingSettings>("The block's code-generation settings could not be written."),
        entry<sh::fixptNotPowTwoSlopeZeroBias>("Fixed-point signals must have a power-of-two slope and zero bias."),
        entry<sh::fixptOutTypeError>("With a fixed-point input the output mode must be 0, 2, 3 or 4."),
        entry<sh::fixptTypeBackPropError>("The input's data type cannot be taken from the output's: give the input "
                                          "a data type."),
        entry<sh::inNotRealValOutRealVal>("The output is real, so the inputs must be real."),
        entry<sh::inNotSampForElemChan>("With elements as channels the input must be sample based."),
        entry<sh::initCondCmplxInputReal>("Initial conditions must be real when the output is real."),
        entry<sh::initCondWrongDims>("Initial conditions must be one value, one value for each state of a "
                                     "channel, or one for each state of every channel."),
        entry<sh::inputNot2D>("The coefficient inputs must be matrices of two dimensions."),
        entry<sh::inputNotSignFixpt>("Fixed-point inputs must be signed."),
        entry<sh::inputOutputTypesDiffer>("With a fixed-point input every input and the output must be fixed "
                                          "point."),
        entry<sh::memoryAllocationFailed>("There is not enough memory for the block's work vectors."),
        entry<sh::outFixptTypeFailed>("The output's fixed-point type cannot be set: its word length would be 0."),
        entry<sh::outTypeSettingMismatch>("The output's fixed-point type differs from the one the output mode "
                                          "gives."),
        entry<sh::outputAndSettingTypeMismatch>("The output's fixed-point type differs from the output word and "
                                                "fraction length settings."),
        entry<sh::outputNotSignFixpt>("A fixed-point output must be signed."),
        entry<sh::rtpAllocFailed>("There is not enough memory for the block's run-time parameters."),
        entry<sh::sameSmpRateErr>("Sample-based input at one rate needs a decimation factor of 1; choose the "
                                  "multirate option."),
        entry<sh::sampTimeNotDiscreteNonConst>("A multirate block needs a discrete sample time, not a continuous "
                                               "one."),
        entry<sh::sampleTimeNotDiscrete>("The block needs a discrete sample time, not a continuous one."),
        entry<sh::sampleTimePropFailed>("The input and output sample times could not be determined."),
        entry<sh::sgnFixptWdLenWrong1>("The {1} word length must be a whole number from 2 to 128."),
        entry<sh::fixptFracLenNotInt1>("The {1} fraction length must be a whole number."),
        entry<sh::unsgnFixptNotReal>("An unsigned fixed-point input cannot be complex."),

        // Image functions.
        entry<img::binaryExpand::oneOutputVariableRequired>("binaryexpand returns one output."),
        entry<img::binaryExpand::twoInputArgsRequired>("binaryexpand takes exactly one input."),
        entry<img::binaryExpand::firstArgMustBeFullNumArray>("The input of binaryexpand must be a full numeric "
                                                             "array."),
        entry<img::binaryExpand::firstArgMustBeVector>("The input of binaryexpand must be a vector or empty."),

        entry<img::blender::mismatchedArrayClass>("The images must all be of the same class."),
        entry<img::blender::mismatchedArraySize>("The images must all have the same size."),
        entry<img::blender::invalidArray>("The images must be a non-empty cell array of real, full numeric or "
                                          "logical arrays."),
        entry<img::blender::invalidOutputType>("The output class must be 'uint8', 'uint16', 'uint32', 'int8', "
                                               "'int16', 'int32', 'single' or 'double'."),
        entry<img::blender::invalidInputClass>("The images must be logical or of a numeric class other than int64 "
                                               "and uint64."),
        entry<img::blender::invalidOutputClass>("Logical images need the name of a numeric output class."),

        entry<img::blendsum::tooFewInputs>("blendsum needs at least 2 inputs: the images and the coefficients."),
        entry<img::blendsum::tooManyInputs>("blendsum takes at most 3 inputs: the images, the coefficients and the "
                                            "output class."),
        entry<img::blendsum::mismatchedLength>("The coefficients must be one for each image, optionally followed by "
                                               "an offset."),
        entry<img::blendsum::invalidCoefficients>("The coefficients must be a full array of class double."),

        entry<img::chanmix::tooFewInputs>("chanmix needs at least 3 inputs: the image, the matrix and the offsets."),
        entry<img::chanmix::tooManyInputs>("chanmix takes at most 4 inputs: the image, the matrix, the offsets and "
                                           "the output class."),
        entry<img::chanmix::invalidOutputType>("The output class must be 'uint8', 'uint16', 'uint32', 'int8', "
                                               "'int16', 'int32', 'single' or 'double'."),
        entry<img::chanmix::invalidInputClass>("The image must be a full logical or numeric array of a class other "
                                               "than int64 and uint64."),
        entry<img::chanmix::invalidOutputClass>("A logical image needs the name of a numeric output class."),
        entry<img::chanmix::invalidMatrix>("The matrix must be a full array of class double."),
        entry<img::chanmix::invalidOffsets>("The offsets must be a full array of class double with at least one "
                                            "value for each column of the matrix."),
        entry<img::chanmix::tooFewChannels>("The image must have at least as many channels (columns) as the matrix "
                                            "has rows."),

        entry<img::distmap::tooFewInputs>("distmap needs one input: the mask."),
        entry<img::distmap::maskMustBeLogical>("The mask must be a logical array."),
        entry<img::distmapfast::tooFewInputs>("distmapfast needs 2 inputs: the mask and the labels."),
        entry<img::distmapfast::maskMustBeLogical>("The mask must be a logical array."),
        entry<img::distmapfast::invalidLabelClass>("The labels must be of class uint32 or uint64."),
        entry<img::distmapfast::labelSizeMismatch>("The labels must have the size of the mask."),

        entry<img::fieldsplit::unsupportedBPS>("The number of bits per sample must not exceed 32."),
        entry<img::fieldsplit::zeroBPS>("The number of bits per sample must not be 0."),
        entry<img::fieldsplit::twoInputArgsRequired>("fieldsplit needs 2 inputs: the bytes and the number of bits "
                                                     "per sample."),

        entry<img::intensity_u8::tooFewInputs>("intensity_u8 needs one input."),
        entry<img::intensity_u8::tooManyInputs>("intensity_u8 takes one input only."),
        entry<img::intensity_u8::invalidType>("The input of intensity_u8 must be of class double, single or "
                                              "uint16."),
        entry<img::intensity_u8::ignoringImaginaryPartOfInput>("The imaginary part of the input is ignored."),

        entry<img::medtaglookup::nargin>("medtaglookup needs 3 inputs: the group, the element and the dictionary "
                                         "file name."),
        entry<img::medtaglookup::badPath>("The dictionary file name must be text."),
        entry<img::medlookup::badInput>("The group and the element must each be a number or hexadecimal text."),
        entry<img::dicomutils::dictionaryOpen>("The data dictionary '{1}' could not be opened or read."),
        entry<img::dicomparse::memAllocateGrouping>("There is not enough memory for the groups of the data "
                                                    "dictionary."),
        entry<img::dicomparse::memAllocateAttr>("There is not enough memory for an attribute of the data "
                                                "dictionary."),
        entry<img::dicomparse::memAllocateAttrName>("There is not enough memory for an attribute name of the data "
                                                    "dictionary."),

        entry<img::runlengthseg::threeInputArgsRequired>("runlengthseg needs 3 inputs: the segment, the output "
                                                         "length and the warned flag."),
        entry<img::runlengthseg::tooManyOutputArgs>("runlengthseg returns at most 2 outputs."),
        entry<img::runlengthseg::segmentMustBeUint8Vector>("The segment must be a non-empty uint8 vector."),
        entry<img::runlengthseg::segmentMustBeRealScalar>("The output length must be a scalar of class double."),
        entry<img::runlengthseg::invalidOutputLength>("The output length must be a number from 0 to 4294967295."),
        entry<img::runlengthseg::passedInputEnd>("The segment ran out before the output length was reached."),

        entry<img::signshift16::wrongNumberOfInputs>("signshift16 takes exactly one input."),
        entry<img::signshift16::invalidType>("The input of signshift16 must be of class int16."),

        entry<img::sortform::tooManyOutputs>("sortform returns one output."),
        entry<img::sortform::badNumInputs>("sortform needs 6 or 7 inputs."),
        entry<img::sortform::numElementsNotEqualForOFFSETSAndS>("OFFSETS and S must have the same number of "
                                                                "elements."),
        entry<img::sortform::STARTMustBe2elemDoubleVector>("START must be a vector of 2 elements of class double."),
        entry<img::sortform::STARTMustContainIntegers>("START must hold two whole numbers from 1 to 4294967296."),
        entry<img::sortform::OUTSIZEMustBe2elemDoubleVector>("OUTSIZE must be a vector of 2 elements of class "
                                                             "double."),
        entry<img::sortform::OUTSIZEMustContainIntegers>("OUTSIZE must hold two whole numbers from 0 to "
                                                         "4294967295."),
        entry<img::sortform::DOMAINSIZEMustBe2elemDoubleVector>("DOMAINSIZE must be a vector of 2 elements of "
                                                                "class double."),
        entry<img::sortform::DOMAINSIZEMustContainIntegers>("DOMAINSIZE must hold two whole numbers from 0 to "
                                                            "4294967295."),
        entry<img::sortform::invalidInput>("OFFSETS and S must be of class double, the output rectangle must lie "
                                           "inside the image and ORDER must be from 1 to the number of offsets."),
        entry<img::sortform::outOfRangeOFFSETS>("OFFSETS reach outside the image."),
        entry<img::sortform::invalidInputClass>("The image must be numeric, logical or char."),
        entry<img::sortform::tooFewRowsInDomainForHistMethod>("The histogram method needs a domain of more than 2 "
                                                              "rows."),

        entry<img::tielread::unsupportedBitDepth>("{1} bits per sample are not supported: use 1 to 32 or 64."),
        entry<img::tileread::fileOpenNoMessage>("The file '{1}' could not be opened."),
        entry<img::tileread::badPlanarConfiguration>("The planar configuration '{1}' is not supported: use 'P', "
                                                     "'S', 'B' or 'R'."),
        entry<img::tileread::badSampleFormat>("The sample format must be 1 (unsigned), 2 (signed) or 3 (floating "
                                              "point)."),
        entry<img::tileread::badBitsPluSampleCombo>("Floating-point samples must have 17 to 32 or 64 bits."),
        entry<img::tileread::memoryAllocation>("There is not enough memory for a read buffer of {1} bytes."),
    };
    // The parameter-name fragments: each one's text is the parameter's name.
#define CALVORA_FRAGMENT_ENTRY(name, text) c.push_back(entry<dspshared::systemmessagefragment::name>(text));
    // X-macro expansion. The fragment list macro applies CALVORA_FRAGMENT_ENTRY to each of its
    // (name, text) pairs, which gives one push_back per fragment, with the class taken from
    // dspshared::systemmessagefragment. The helper macro is defined just before and removed just
    // after, so its name is visible only here. Appending after the brace list puts every fragment
    // after all the other entries.
    CALVORA_PARAMETER_FRAGMENTS(CALVORA_FRAGMENT_ENTRY)
#undef CALVORA_FRAGMENT_ENTRY
    return c;
}

// Turns one message argument into text. As a boost static_visitor with std::string as its result
// type, it gives boost::apply_visitor one overload for each kind of value the argument can hold:
// whole numbers, narrow text and UTF-16 text.
struct ArgWriter : boost::static_visitor<std::string> {
    // Whole numbers are written in decimal through std::to_string, with a leading minus sign for
    // negatives: 4096 gives "4096" and -3 gives "-3". No grouping or padding is added.
    std::string operator()(int64_t v) const { return std::to_string(v); }
    // Narrow text is returned as it stands, with no quoting or escaping, so any braces it holds
    // reach the output unchanged.
    std::string operator()(const std::string& s) const { return s; }
    // UTF-16 text is handed to detail::utf16ToUtf8 as its code units and their count, and the
    // UTF-8 result is used. All three argument kinds therefore end up in the narrow encoding that
    // the catalog texts use.
    std::string operator()(const std::u16string& s) const { return detail::utf16ToUtf8(s.data(), s.size()); }
};

}  // namespace

// Returns the process-wide catalog, built by buildCatalog on the first call. Later calls return
// the same const vector, which is never resized, so pointers to its entries stay valid.
// messageText relies on this when it stores entry addresses in its index.
const std::vector<CatalogMessage>& messageCatalog() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call together; the other callers wait until it is built.
    static const std::vector<CatalogMessage> catalog = buildCatalog();
    return catalog;
}

// Public form of the visitor: it turns one argument into its text, and messageText uses it for
// each {k} it fills in.
std::string messageArgumentText(const resource_core::MsgArg& arg) {
    return boost::apply_visitor(ArgWriter(), arg);
}

// Renders a message as text. The identifier selects the catalog sentence, and the message's own
// arguments fill that sentence's placeholders in order. An identifier that is not in the catalog
// still gives readable text, built from the identifier and the message's argument text.
std::string messageText(const resource_core::BaseMsgID& msg) {
    // Index from identifier to catalog entry, built once on the first call by the immediately
    // invoked lambda. It holds pointers into the static catalog vector rather than copies of the
    // texts.
    static const std::map<std::string, const CatalogMessage*> byId = [] {
        // The map is filled in a local and then returned, so the static is initialised only from a
        // finished map.
        std::map<std::string, const CatalogMessage*> m;
        // std::map::emplace leaves an existing key untouched. If two catalog entries shared an
        // identifier, the earlier one in catalog order would be the one found.
        for (const CatalogMessage& e : messageCatalog()) m.emplace(e.identifier, &e);
        return m;
    }();
    // The arguments come from msg, not from the catalog's recorded count, so a placeholder is
    // filled only when this particular message has an argument at that position.
    const auto& args = msg.args();
    // Lookup by exact identifier string, so the text must match what identifier() returns
    // character for character.
    auto it = byId.find(msg.identifier());
    // The identifier has no catalog entry, so no sentence is available to fill.
    if (it == byId.end()) {
        // argumentText is called only in this fallback. When the catalog has an entry, each
        // argument is formatted on its own through messageArgumentText instead.
        const std::string a = msg.argumentText();
        // For an unknown identifier whose argument text is "12", the result is "Message " followed
        // by the identifier, a space and "12". With empty argument text, no trailing space is
        // added.
        return "Message " + msg.identifier() + (a.empty() ? "" : " " + a);
    }
    // {k} with k from 1 to the argument count is replaced; anything else is
    // copied as it stands.
    const std::string& t = it->second->text;
    // Built up character by character in one left-to-right pass. Text that has been substituted in
    // is never scanned again.
    std::string out;
    // Index i walks the catalog text. A recognised placeholder moves it forward to the
    // placeholder's closing brace.
    for (size_t i = 0; i < t.size(); ++i) {
        // The next closing brace is searched for, starting at i, only when i is at an opening
        // brace. Elsewhere close is npos, which never equals i + 2, so the test below fails at
        // once.
        const size_t close = t[i] == '{' ? t.find('}', i) : std::string::npos;
        // A placeholder is exactly one digit from 1 to 9 between braces, so close must be two
        // places after the opening brace: in "{2}" starting at i = 10, the brace closes at 12.
        // "{10}", "{}" and "{x}" fail this test and are copied literally. t[i + 1] is within the
        // text because close lies beyond it.
        if (close == i + 2 && t[i + 1] >= '1' && t[i + 1] <= '9') {
            // Digits are one-based in the text but zero-based in args: "{1}" gives k = 0 and "{3}"
            // gives k = 2.
            const size_t k = static_cast<size_t>(t[i + 1] - '1');
            // A digit past the message's argument count falls through to the literal copy. With
            // two arguments, "{3}" appears in the output as "{3}".
            if (k < args.size()) {
                // Example: the text "expects word length {1}" with a first argument of 16 becomes
                // "expects word length 16". The argument's text is appended to out, not to t, so
                // braces inside an argument are never read as placeholders.
                out += messageArgumentText(args[k]);
                // Sets i to the closing brace. The loop's ++i then resumes just after it, so all
                // three characters of the placeholder are consumed.
                i = close;
                continue;
            }
        }
        // Every character not consumed by a placeholder is copied. That includes an opening brace
        // that did not form a valid placeholder and any stray closing brace.
        out += t[i];
    }
    // A text with no placeholders comes back unchanged.
    return out;
}

// Formats a count with its noun and adds an s for every value other than exactly 1: countOf(1,
// "file") gives "1 file", countOf(0, "file") gives "0 files" and countOf(3, "byte") gives "3
// bytes".
std::string countOf(long long n, const char* noun) {
    // The plural is formed only by appending s, so the noun is given in the singular and must take
    // a regular plural. Negative counts also take the s, as in "-1 files".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace host
