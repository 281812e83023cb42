// statefreq(A, B, C, D, E, s): the responses H(s_f) = D + C (s_f E - A)^-1 B
// of a state-space or descriptor model at a list of points, with the
// Frobenius norm of each response and whether a point made the pencil
// exactly singular. A 0 x 0 B or C stands for the identity. The model is
// reduced once to Hessenberg (Hessenberg-triangular) form, unless it already
// is; each point then costs one Hessenberg LU and a solve from the side with
// fewer right-hand sides.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "complex_rules.h"
#include "control_numerics.h"
#include "fortran/slicot.h"
#include "ut_lib.h"
#include "xtn_api.h"

using cplx = std::complex<double>;

using freqresp::negativeQuietNaN;

namespace {

// Shared by the BLAS-style calls below as the unit stride and, in solvePoint, as the increment of
// dnrm2_ and zaxpy_.
const int kOne = 1;
const double kInf = std::numeric_limits<double>::infinity();
// The largest finite double; it sets the size of the finite point that stands in for an infinite
// one in descriptor models.
const double kLargest = 1.7976931348623157e308;

template <typename T>
T* scratch(size_t count) {
    // Rounds a zero count up to one element, so an empty matrix still gets a buffer that can be
    // passed on and freed.
    return static_cast<T*>(vxCalloc(count ? count : 1, sizeof(T)));
}
// Column-major offset of element (i, j) with leading dimension ld; the column index is widened
// first so that large j times ld does not overflow int.
inline ptrdiff_t at(int i, int j, int ld) { return i + static_cast<ptrdiff_t>(j) * ld; }

// Only a 0 x 0 array counts as absent; a 0 x 3 or 3 x 0 array is given and goes through the size
// checks.
bool given(const vxArray* a) { return !(vxGetM(a) == 0 && vxGetN(a) == 0); }

// Below the first subdiagonal, real and imaginary parts exactly zero.
bool hessenbergArray(const vxArray* a) { return ControlNumerics::isUpperHessenberg(a); }

// Real parts of X into a zero-filled buffer with room for ld x cols complex
// values (the real matrix uses leading dimension ld, then widens in place).
double* realParts(const vxArray* X, int ld, int cols) {
    // Twice ld x cols doubles: the real matrix fills the first half, so it can later be widened to
    // interleaved complex in the same space.
    double* buf = scratch<double>(2 * static_cast<size_t>(ld) * static_cast<size_t>(cols));
    // A null array leaves the buffer all zero, which prepare uses for an absent B or C.
    if (!X) return buf;
    const size_t m = vxGetM(X), n = vxGetN(X);
    const double* xr = vxGetPr(X);
    // Column j lands at offset j * ld, so rows beyond m stay zero when ld > m.
    for (size_t j = 0; j < n; ++j) std::copy(xr + j * m, xr + (j + 1) * m, buf + j * ld);
    return buf;
}

struct Model {
    int n, m, p;
    bool haveB, haveC, haveD, haveE;
    // After a reduction B and C hold the transformed matrices, even when one of them began as the
    // identity, so solvePoint must then use them as full matrices.
    bool reduced;   // the function reduced the model (else B or C = I stays I)
    // Chosen so that the LU solve has the fewer right-hand sides: p columns of C^H instead of m
    // columns of B.
    bool leftMode;  // solve with M^H and the p columns of C^H
    cplx *A, *B, *C, *D, *E;  // C holds C^H (n x p) in left mode
};

void writePage(double* re, double* im, size_t count, cplx value) {
    for (size_t i = 0; i < count; ++i) {
        re[i] = value.real();
        im[i] = value.imag();
    }
}

// Page := D (zero without D); returns its Frobenius norm.
double pageFromD(const Model& md, double* re, double* im) {
    // p x m entries, counted in size_t so the product does not overflow int.
    const size_t count = static_cast<size_t>(md.p) * static_cast<size_t>(md.m);
    if (!md.haveD) {
        writePage(re, im, count, cplx(0.0, 0.0));
        return 0.0;
    }
    for (size_t i = 0; i < count; ++i) {
        re[i] = md.D[i].real();
        im[i] = md.D[i].imag();
    }
    const int parts = static_cast<int>(2 * count);
    // D is interleaved, so the 2-norm over its 2 * count doubles equals the Frobenius norm of the
    // complex matrix.
    return dnrm2_(&parts, reinterpret_cast<const double*>(md.D), &kOne);
}

struct Workspace {
    cplx *M, *S, *R;
    int* ipiv;
};

// The response at one point whose shifted matrix is already in ws.M. Returns
// false when the pencil is exactly singular there.
bool solvePoint(const Model& md, Workspace& ws, double* re, double* im, double* norm) {
    const int n = md.n, m = md.m, p = md.p;
    int info = 0;
    // Factorises the shifted Hessenberg matrix in place; a positive info means an exactly zero
    // pivot, which is reported as a singular pencil.
    mb02sz_(&n, ws.M, &n, ws.ipiv, &info);
    if (info > 0) return false;
    const size_t pm = static_cast<size_t>(p) * static_cast<size_t>(m);
    const cplx one(1.0, 0.0), minusOne(-1.0, 0.0), zero(0.0, 0.0);
    // R is preloaded with D so that the zgemm call below, with beta = -1, leaves C S - D in R; the
    // sign is undone when the page is written.
    if (md.haveD) std::copy(md.D, md.D + pm, ws.R);
    const cplx* beta = md.haveD ? &minusOne : &zero;
    if (!md.leftMode) {
        std::copy(md.B, md.B + static_cast<size_t>(n) * m, ws.S);
        // S = (A - sE)^-1 B, because ws.M holds A - sE; the response D + C (sE - A)^-1 B is
        // therefore D - C S.
        mb02rz_("N", &n, &m, ws.M, &n, ws.ipiv, ws.S, &n, &info, 1);
        // Without a reduction an absent C is the identity and is not stored, so p = n and C S is S
        // itself.
        if (md.haveC || md.reduced) {
            zgemm_("N", "N", &p, &m, &n, &one, md.C, &p, ws.S, &n, beta, ws.R, &p, 1, 1);
        } else {
            // C = I: R = S - D (p = n).
            const int count = static_cast<int>(pm);
            if (md.haveD) {
                std::copy(ws.S, ws.S + pm, ws.R);
                zaxpy_(&count, &minusOne, md.D, &kOne, ws.R, &kOne);
            } else {
                std::copy(ws.S, ws.S + pm, ws.R);
            }
        }
    } else {
        std::copy(md.C, md.C + static_cast<size_t>(n) * p, ws.S);
        // Solves with the conjugate transpose: S = (A - sE)^-H C^H, so S^H B equals C (A - sE)^-1
        // B.
        mb02rz_("C", &n, &p, ws.M, &n, ws.ipiv, ws.S, &n, &info, 1);
        if (md.haveB || md.reduced) {
            zgemm_("C", "N", &p, &m, &n, &one, ws.S, &n, md.B, &n, beta, ws.R, &p, 1, 1);
        } else {
            // B = I: R = S^H - D (m = n).
            for (int j = 0; j < m; ++j)
                ControlNumerics::copyConjugated(static_cast<unsigned>(p), ws.S + j, n,
                                                ws.R + at(0, j, p), 1);
            if (md.haveD) {
                const int count = static_cast<int>(pm);
                zaxpy_(&count, &minusOne, md.D, &kOne, ws.R, &kOne);
            }
        }
    }
    const int parts = static_cast<int>(2 * pm);
    *norm = dnrm2_(&parts, reinterpret_cast<const double*>(ws.R), &kOne);
    for (size_t i = 0; i < pm; ++i) {
        const cplx r = ws.R[i];
        // A non-finite entry is written as real infinity with a zero imaginary part, whatever its
        // components were.
        if (std::isfinite(r.real()) && std::isfinite(r.imag())) {
            // Negating C S - D gives D - C S, the response.
            re[i] = -r.real();
            im[i] = -r.imag();
        } else {
            re[i] = kInf;
            im[i] = 0.0;
        }
    }
    return true;
}

// Buffers of the reduced model, widened to interleaved complex.
void prepare(Model& md, const vxArray* A, const vxArray* B, const vxArray* C, const vxArray* E,
             bool complexData, bool alreadyReduced) {
    const int n = md.n, m = md.m, p = md.p;
    const cplx zero(0.0, 0.0), one(1.0, 0.0);
    // Complex data, or a model already in Hessenberg form, is widened directly; an absent B or C
    // gets a zero buffer, which solvePoint never reads because reduced stays false.
    if (complexData || alreadyReduced) {
        md.A = ControlNumerics::toInterleavedComplex(A, n, n);
        md.B = md.haveB ? ControlNumerics::toInterleavedComplex(B, n, m) : scratch<cplx>(static_cast<size_t>(n) * m);
        md.C = md.haveC ? ControlNumerics::toInterleavedComplex(C, p, n) : scratch<cplx>(static_cast<size_t>(p) * n);
        md.E = md.haveE ? ControlNumerics::toInterleavedComplex(E, n, n) : nullptr;
        if (!alreadyReduced) {
            ControlNumerics::reduceToHessenbergComplex(md.A, md.E, n, md.haveB, md.B, m, md.haveC,
                                                       md.C, p, &zero, &one);
            md.reduced = true;
        }
        return;
    }
    // Real data is reduced in real arithmetic and only then widened to complex, so the reduction
    // runs on real matrices.
    double* a = realParts(A, n, n);
    double* b = realParts(md.haveB ? B : nullptr, n, m);
    double* c = realParts(md.haveC ? C : nullptr, p, n);
    double* e = md.haveE ? realParts(E, n, n) : nullptr;
    const double realZero = 0.0, realOne = 1.0;
    // B, C and E are transformed together with A, so the response at every point is unchanged.
    ControlNumerics::reduceToHessenbergReal(a, e, n, md.haveB, b, m, md.haveC, c, p, &realZero,
                                            &realOne);
    md.reduced = true;
    md.A = ControlNumerics::expandToInterleavedComplex(a, n * n);
    md.B = ControlNumerics::expandToInterleavedComplex(b, n * m);
    md.C = ControlNumerics::expandToInterleavedComplex(c, p * n);
    md.E = e ? ControlNumerics::expandToInterleavedComplex(e, n * n) : nullptr;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    // Exactly six inputs and at most three outputs.
    if (nlhs > 3) matrix::detail::error_maxlhs();
    if (nrhs > 6) matrix::detail::error_maxrhs();
    if (nrhs < 6) matrix::detail::error_minrhs();

    vxArray* in[6] = {};
    auto convert = [&](int k) {
        // The converted array is kept in `in` so that a copy made by the conversion can be
        // destroyed at the end.
        in[k] = vxMustBe(prhs[k], vxDOUBLE_CLASS);
        return in[k];
    };
    const vxArray* A = convert(0);
    const size_t n = vxGetN(A);
    if (vxGetM(A) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A matrix must be square.");
    const vxArray* B = convert(1);
    const bool haveB = given(B);
    if (haveB && vxGetM(B) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and B must have the same number of rows.");
    // Without B the input matrix is the identity, so there are n inputs; likewise p = n without C.
    const size_t m = haveB ? vxGetN(B) : n;
    const vxArray* C = convert(2);
    const bool haveC = given(C);
    if (haveC && vxGetN(C) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and C must have the same number of columns.");
    const size_t p = haveC ? vxGetM(C) : n;
    // B and C may not both be identities when there are states.
    if (n > 0 && !haveB && !haveC)
        xtnErrMsgIdAndTxt("control:InputArguments", "Either B or C must be defined.");
    const vxArray* D = convert(3);
    const bool haveD = given(D);
    if (haveD && vxGetM(D) != p)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "C and D must have the same number of rows.");
    if (haveD && vxGetN(D) != m)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "B and D must have the same number of columns.");
    const vxArray* E = convert(4);
    if (vxGetM(E) != vxGetN(E)) xtnErrMsgIdAndTxt("control:SizeMismatch", "E matrix must be square.");
    // E is square after the check above, so zero columns means a 0 x 0 E, read as the identity.
    const bool haveE = vxGetN(E) > 0;
    if (haveE && vxGetN(E) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "A and E matrices must be of the same size.");
    const vxArray* S = convert(5);
    const size_t nf = vxGetM(S) * vxGetN(S);
    const double* sr = vxGetPr(S);
    const double* si = vxIsComplex(S) ? vxGetPi(S) : nullptr;

    const size_t hDims[3] = {p, m, nf};
    plhs[0] = vxCreateNumericArray(3, hDims, vxDOUBLE_CLASS, vxCOMPLEX);
    double* norms = nullptr;
    if (nlhs == 3) {
        plhs[2] = vxCreateDoubleMatrix(nf, 1, vxREAL);
        norms = vxGetPr(plhs[2]);
    }
    double normSink = 0.0;
    // Norms are always written through this reference; without a third output they go to a sink.
    auto normAt = [&](size_t f) -> double& { return norms ? norms[f] : normSink; };
    double* hr = vxGetPr(plhs[0]);
    double* hi = vxGetPi(plhs[0]);
    const size_t pm = p * m;
    bool singular = false;

    Model md{};
    md.n = static_cast<int>(n);
    md.m = static_cast<int>(m);
    md.p = static_cast<int>(p);
    md.haveB = haveB;
    md.haveC = haveC;
    md.haveD = haveD;
    md.haveE = haveE;

    // With no inputs or no outputs every page is empty and nothing is computed.
    if (m > 0 && p > 0) {
        if (haveD) md.D = ControlNumerics::toInterleavedComplex(D, md.p, md.m);
        // Without states the response is D at every point.
        if (n == 0) {
            if (haveD)
                for (size_t f = 0; f < nf; ++f) normAt(f) = pageFromD(md, hr + f * pm, hi + f * pm);
        } else {
            const bool complexData = vxIsComplex(A) || vxIsComplex(B) || vxIsComplex(C) ||
                                     vxIsComplex(D) || vxIsComplex(E);
            // A given E must also pass the Hessenberg test for the reduction to be skipped.
            const bool alreadyReduced = hessenbergArray(A) && (!haveE || hessenbergArray(E));
            // Example: p = 1 and m = 3 gives left mode, one solved column instead of three.
            md.leftMode = !haveB || (haveC && p < m);
            prepare(md, A, B, C, E, complexData, alreadyReduced);
            if (md.leftMode) {
                // Column q of C^H is row q of C (stride p), conjugated.
                cplx* Ch = scratch<cplx>(n * p);
                for (int q = 0; q < md.p; ++q)
                    ControlNumerics::copyConjugated(static_cast<unsigned>(n), md.C + q, md.p,
                                                    Ch + at(0, q, md.n), 1);
                vxFree(md.C);
                md.C = Ch;
            }
            Workspace ws;
            ws.M = scratch<cplx>(n * n);
            ws.S = scratch<cplx>(n * (md.leftMode ? p : m));
            ws.R = scratch<cplx>(pm);
            ws.ipiv = scratch<int>(n);
            const int nn = md.n * md.n;
            for (size_t f = 0; f < nf; ++f) {
                double* re = hr + f * pm;
                double* im = hi + f * pm;
                const double sigma = sr[f], omega = si ? si[f] : 0.0;
                // A NaN point gives a NaN page and a NaN norm without any solve.
                if (std::isnan(sigma) || std::isnan(omega)) {
                    writePage(re, im, pm, cplx(negativeQuietNaN(), 0.0));
                    normAt(f) = utGetNaN();
                    continue;
                }
                std::copy(md.A, md.A + n * n, ws.M);
                // Without E, (sI - A)^-1 tends to zero as s grows, so the response at infinity is
                // D.
                if (std::isinf(sigma) || std::isinf(omega)) {
                    if (!haveE) {
                        normAt(f) = pageFromD(md, re, im);
                        continue;
                    }
                    // A large finite real point in place of the infinite one.
                    double work = 0.0;
                    const double sInf =
                        kLargest / (zlange_("M", &md.n, &md.n, md.E, &md.n, &work, 1) * 1e10);
                    const cplx shift(-sInf, -0.0);
                    zaxpy_(&nn, &shift, md.E, &kOne, ws.M, &kOne);
                } else if (haveE) {
                    const cplx shift(-sigma, -omega);
                    zaxpy_(&nn, &shift, md.E, &kOne, ws.M, &kOne);
                } else {
                    const cplx s(sigma, omega);
                    for (int i = 0; i < md.n; ++i) ws.M[at(i, i, md.n)] -= s;
                }
                // A singular point sets the flag and gets an infinite page and norm; the other
                // points are still computed.
                if (!solvePoint(md, ws, re, im, &normAt(f))) {
                    singular = true;
                    normAt(f) = kInf;
                    writePage(re, im, pm, cplx(kInf, 0.0));
                }
            }
            vxFree(ws.M);
            vxFree(ws.S);
            vxFree(ws.R);
            vxFree(ws.ipiv);
            vxFree(md.A);
            vxFree(md.B);
            vxFree(md.C);
            if (md.E) vxFree(md.E);
        }
        // md.D stays null without D because md was value-initialised.
        if (md.D) vxFree(md.D);
    }
    vxFreeImagIfZero(plhs[0]);
    if (nlhs >= 2) plhs[1] = vxCreateLogicalScalar(singular);
    // Arrays returned unchanged by the conversion belong to the caller and are not destroyed.
    for (int k = 0; k < 6; ++k)
        if (in[k] && in[k] != prhs[k]) vxDestroyArray(in[k]);
}
