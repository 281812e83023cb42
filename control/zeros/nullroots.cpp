// nullroots: finite transmission zeros and normal rank of a state-space
// system (A, B, C, D) or a descriptor system (A, B, C, D, E).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "control_numerics.h"
#include "system_matrices.h"
#include "xtn_api.h"

namespace {

using system_matrices::Dims;

template <class T>
T* alloc(size_t count) {
    return static_cast<T*>(vxCalloc(std::max<size_t>(count, 1), sizeof(T)));
}

// Both helpers raise a host error and do not return, so every info check below ends the call on
// failure.
[[noreturn]] void reductionFailed() { xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Reduction step failed."); }
[[noreturn]] void eigenvaluesFailed() {
    xtnErrMsgIdAndTxt("control:UnexpectedFailure",
                      "The QZ iteration for the zeros failed to converge; no zeros were computed.");
}

// The host's complex division a / b.
fcomplex complexQuotient(fcomplex a, fcomplex b) {
    // Handles the divisor by cases: purely real, purely imaginary, |br| > |bi|, |br| < |bi|, or
    // equal magnitudes. For example (2 + 4i) / 2 gives 1 + 2i through the first case.
    const double ar = a.real(), ai = a.imag(), br = b.real(), bi = b.imag();
    double zr, zi;
    if (bi == 0) {
        zr = ar / br;
        if (ai != 0) {
            zi = ai / br;
            // A zero real numerator forces a zero real part. If br is also 0, this gives 0 in
            // place of the NaN from 0 / 0.
            if (ar == 0) zr = 0;
        } else {
            zi = 0;
        }
    } else if (br == 0) {
        // a / (i*bi) = ai/bi - i*ar/bi. One part is again forced to zero when the matching
        // numerator part is zero.
        zr = ai / bi;
        zi = -ar / bi;
        if (ar == 0)
            zi = 0;
        else if (ai == 0)
            zr = 0;
    } else if (std::fabs(br) > std::fabs(bi)) {
        // Scales by the ratio of the smaller to the larger divisor part. For (1 + i) / (2 + i): r
        // = 0.5 and d = 2.5, giving zr = 1.5 / 2.5 = 0.6 and zi = 0.5 / 2.5 = 0.2.
        const double r = bi / br, d = bi * r + br;
        zr = (ai * r + ar) / d;
        zi = (ai - ar * r) / d;
    } else if (std::fabs(br) < std::fabs(bi)) {
        const double r = br / bi, d = br * r + bi;
        zr = (ar * r + ai) / d;
        zi = (ai * r - ar) / d;
    } else {
        // For |br| = |bi|, only the signs of the divisor's parts matter. For 2 / (1 + i): sr = si
        // = 0.5, giving zr = 1 and zi = -1.
        const double sr = br > 0 ? 0.5 : -0.5, si = bi > 0 ? 0.5 : -0.5;
        zr = (ar * sr + ai * si) / std::fabs(br);
        zi = (ai * sr - ar * si) / std::fabs(br);
    }
    return fcomplex(zr, zi);
}

// Finite eigenvalues of the reduced real pencil (AF, BF), leading nu x nu
// blocks with leading dimension ldaf, into z (times f).
void realPencilZeros(int nu, double* af, double* bf, int ldaf, double f, vxArray* z) {
    // z was created complex, so its imaginary data exists to write into.
    double* zr = vxGetPr(z);
    double* zi = vxGetPi(z);
    double* alphar = alloc<double>(nu);
    double* alphai = alloc<double>(nu);
    double* beta = alloc<double>(nu);
    int info = 0, one = 1, lwork = -1;
    double w0 = 0;
    // "N", "N" requests eigenvalues without eigenvectors. lwork = -1 makes this a size query whose
    // result lands in w0.
    dgegv_("N", "N", &nu, af, &ldaf, bf, &ldaf, alphar, alphai, beta, nullptr, &one, nullptr, &one, &w0, &lwork,
           &info, 1, 1);
    lwork = std::max(1, static_cast<int>(w0));
    double* work = alloc<double>(lwork);
    dgegv_("N", "N", &nu, af, &ldaf, bf, &ldaf, alphar, alphai, beta, nullptr, &one, nullptr, &one, work, &lwork,
           &info, 1, 1);
    if (info > 0) eigenvaluesFailed();
    for (int j = 0; j < nu;) {
        // The j + 1 == nu test keeps a pair from reaching past index nu - 1. A last entry is
        // written alone with zero imaginary part.
        if (alphai[j] == 0 || j + 1 == nu) {
            zr[j] = alphar[j] / beta[j];
            zi[j] = 0;
            j += 1;
        } else {
            // A conjugate pair, positive imaginary part first.
            const double re = alphar[j] / beta[j], im = std::fabs(alphai[j] / beta[j]);
            zr[j] = zr[j + 1] = re;
            zi[j] = im;
            zi[j + 1] = -im;
            j += 2;
        }
    }
    // E was multiplied by f = nA / nE, so each computed eigenvalue is the true one divided by f.
    // For example nA = 4 and nE = 2 give f = 2, and a computed 1.5 becomes 3.
    for (int j = 0; j < nu; ++j) {
        zr[j] *= f;
        zi[j] *= f;
    }
    vxFree(work);
    vxFree(beta);
    vxFree(alphai);
    vxFree(alphar);
}

// Real road; returns the normal rank and creates the zeros in *z.
int realZeros(const vxArray* const* in, const Dims& d, double tol, int* iwork, vxArray** z) {
    const int n = d.n, m = d.m, p = d.p;
    // A non-empty E selects the descriptor route.
    const bool descriptor = !vxIsEmpty(in[4]);
    double* A = system_matrices::realCopy(in[0]);
    double* B = system_matrices::realCopy(in[1]);
    double* C = system_matrices::realCopy(in[2]);
    double* D = system_matrices::realCopy(in[3]);
    // The descriptor routine reduces n x n copies of A and E in place. The standard routine builds
    // its pencil in arrays with leading dimension n + max(m, p).
    int ldaf = descriptor ? n : std::max(m, p) + n;
    double* AF = alloc<double>(static_cast<size_t>(ldaf) * ldaf);
    double* BF = alloc<double>(static_cast<size_t>(ldaf) * ldaf);
    const system_matrices::Norms nrm = system_matrices::systemNorms(A, B, C, D, d);
    system_matrices::scaleSystemMatrices(B, C, D, d, nrm);

    int nu = 0, rank = 0, info = 0, query = -1;
    double f = 1, w0 = 0;
    if (descriptor) {
        // n >= 1 here: E is non-empty and n x n.
        double* E = system_matrices::realCopy(in[4]);
        const int nn = n * n, one = 1;
        const double nE = dlange_("M", &n, &n, E, &n, nullptr, 1);
        // An all-zero E leaves f at 1 and E unscaled.
        if (nE > 0) {
            f = nrm.nA / nE;
            dscal_(&nn, &f, E, &one);
        }
        int* infz = alloc<int>(n + 1);
        int* kronr = alloc<int>(n + m + 1);
        int* infe = alloc<int>(m + p + n + 1);
        int* kronl = alloc<int>(n + p + 1);
        const int ldc = std::max(1, p);
        int niz = 0, dinfz = 0, nkror = 0, ninfe = 0, nkrol = 0;
        // This is a size query only, so AF and BF may still be zero here. A and the scaled E are
        // copied into them afterwards, and the real call overwrites them with the reduced pencil.
        ag08bd_("N", &n, &n, &m, &p, AF, &n, BF, &n, B, &n, C, &ldc, D, &ldc, &nu, &rank, &niz, &dinfz, &nkror,
                &ninfe, &nkrol, infz, kronr, infe, kronl, &tol, iwork, &w0, &query, &info, 1);
        int ldwork = std::max(1, static_cast<int>(w0));
        double* dwork = alloc<double>(ldwork);
        std::memcpy(AF, A, static_cast<size_t>(nn) * sizeof(double));
        std::memcpy(BF, E, static_cast<size_t>(nn) * sizeof(double));
        info = 0;
        ag08bd_("N", &n, &n, &m, &p, AF, &n, BF, &n, B, &n, C, &ldc, D, &ldc, &nu, &rank, &niz, &dinfz, &nkror,
                &ninfe, &nkrol, infz, kronr, infe, kronl, &tol, iwork, dwork, &ldwork, &info, 1);
        if (info != 0) reductionFailed();
        // The descriptor routine's rank exceeds the returned normal rank by n. For example, a
        // reported 5 with n = 3 returns 2.
        rank -= n;
        vxFree(dwork);
        vxFree(kronl);
        vxFree(infe);
        vxFree(kronr);
        vxFree(infz);
        vxFree(E);
    } else {
        int* infz = alloc<int>(n);
        int* kronr = alloc<int>(n + m + 1);
        int* kronl = alloc<int>(n + p + 1);
        const int lda = std::max(n, 1), ldc = std::max(p, 1);
        // Keeps the leading dimension at least 1 when n, m and p are all 0.
        ldaf = std::max(ldaf, 1);
        int dinfz = 0, nkror = 0, nkrol = 0;
        // Here A is read from its copy rather than from AF. The reduced pencil comes back in AF
        // and BF with leading dimension ldaf.
        ab08nd_("N", &n, &m, &p, A, &lda, B, &lda, C, &ldc, D, &ldc, &nu, &rank, &dinfz, &nkror, &nkrol, nullptr,
                nullptr, nullptr, AF, &ldaf, BF, &ldaf, &tol, nullptr, &w0, &query, &info, 1);
        int ldwork = std::max(1, static_cast<int>(w0));
        double* dwork = alloc<double>(ldwork);
        info = 0;
        ab08nd_("N", &n, &m, &p, A, &lda, B, &lda, C, &ldc, D, &ldc, &nu, &rank, &dinfz, &nkror, &nkrol, infz,
                kronr, kronl, AF, &ldaf, BF, &ldaf, &tol, iwork, dwork, &ldwork, &info, 1);
        if (info != 0) reductionFailed();
        vxFree(dwork);
        vxFree(kronl);
        vxFree(kronr);
        vxFree(infz);
    }
    *z = vxCreateDoubleMatrix(nu, 1, vxCOMPLEX);
    // With nu = 0, the result is an empty complex column.
    if (nu > 0) realPencilZeros(nu, AF, BF, ldaf, f, *z);
    vxFree(BF);
    vxFree(AF);
    vxFree(D);
    vxFree(C);
    vxFree(B);
    vxFree(A);
    return rank;
}

// Complex road (standard models); returns the normal rank and creates the
// zeros in *z.
int complexZeros(const vxArray* const* in, const Dims& d, double tol, int* iwork, vxArray** z) {
    const int n = d.n, m = d.m, p = d.p;
    fcomplex* A = system_matrices::complexCopy(in[0]);
    fcomplex* B = system_matrices::complexCopy(in[1]);
    fcomplex* C = system_matrices::complexCopy(in[2]);
    fcomplex* D = system_matrices::complexCopy(in[3]);
    // Each pencil array holds (n + m) x (n + p) elements.
    const size_t big = static_cast<size_t>(n + m) * (n + p);
    fcomplex* AF = alloc<fcomplex>(big);
    fcomplex* BF = alloc<fcomplex>(big);
    // One real work array serves both reductions, the real workspace of zgegv and, reinterpreted,
    // the complex work of zlatzm.
    double* dwork = alloc<double>(2 * static_cast<size_t>(m + p) + 8 * static_cast<size_t>(n) + 1);
    int* infz = alloc<int>(n);
    int* kronl = alloc<int>(n + 1);
    const system_matrices::Norms nrm = system_matrices::systemNorms(A, B, C, D, d);
    system_matrices::scaleSystemMatrices(B, C, D, d, nrm);
    fcomplex* S = system_matrices::assembleSystemMatrix(A, B, C, D, d);

    // First reduction: the compound matrix to a form that reveals the normal
    // rank (mu) and the order nu of the part carrying the finite zeros.
    const int mp = std::max(m, p);
    int ro = mp, sigma = 0, ninfz = 0, mu = 0, nu = 0, nkrol = 0, info = 0, query = -1;
    int ldq = std::max(mp + n, 1);
    fcomplex z0 = 0;
    // This query passes max(m, p) for both the input and the output count, so one size covers this
    // reduction and the second one below.
    ab8nxz_(&n, &mp, &mp, &ro, &sigma, &nrm.nA, nullptr, &ldq, &ninfz, nullptr, nullptr, &mu, &nu, &nkrol, &tol,
            nullptr, nullptr, &z0, &query, &info);
    int lzwork = std::max(1, static_cast<int>(z0.real()));
    fcomplex* zwork = alloc<fcomplex>(lzwork);
    // The real call starts from ro = p rows and sigma = 0, again after the query may have changed
    // them.
    ro = p;
    sigma = 0;
    ninfz = 0;
    info = 0;
    const int lds = std::max(1, n + p);
    ab8nxz_(&n, &m, &p, &ro, &sigma, &nrm.nA, S, &lds, &ninfz, infz, kronl, &mu, &nu, &nkrol, &tol, iwork, dwork,
            zwork, &lzwork, &info);
    if (info != 0) reductionFailed();

    // Pertranspose the first mu + nu rows into AF (leading dimension m + nu).
    int numu = mu + nu;
    const int mnu = m + nu;
    int ldaf = mnu;
    const int minus1 = -1;
    // Row i of S (its first m + nu entries) is written backwards into column numu - i of AF. With
    // numu = 3, row 1 fills column 2 and row 3 fills column 0, reversing the entries along each
    // line.
    for (int i = 1; i <= numu; ++i)
        zcopy_(&mnu, S + (i - 1), &lds, AF + static_cast<size_t>(numu - i) * ldaf, &minus1);

    // The second reduction runs only when zeros remain and the rank is below m. It treats the
    // pertransposed matrix as nu states, mu inputs and m outputs. It updates nu; its rank output
    // is not used.
    if (nu > 0 && mu < m) {
        int nn = nu, mm = mu, pp = m, rank2 = 0;
        ro = m - mu;
        sigma = mu;
        info = 0;
        ab8nxz_(&nn, &mm, &pp, &ro, &sigma, &nrm.nA, AF, &ldaf, &ninfz, infz, kronl, &rank2, &nu, &nkrol, &tol,
                iwork, dwork, zwork, &lzwork, &info);
        if (info != 0) reductionFailed();
        // numu follows the smaller nu from the second reduction.
        numu = mu + nu;
    }
    vxFree(zwork);

    // BF = [0 I] (nu x numu), then the mu reflectors that compress the
    // remaining columns, applied to AF and BF from the right.
    const int ldbf = std::max(nu, 1);
    // Ones at rows i and columns mu + i give the [0 I] shape. All other entries keep their zero
    // fill.
    for (int i = 0; i < nu; ++i) BF[i + static_cast<size_t>(mu + i) * ldbf] = 1.0;
    fcomplex* work = reinterpret_cast<fcomplex*>(dwork);
    // Reflectors run from the last row down. Each takes alpha and the nu entries of v (stride ldaf
    // along a row of AF) and annihilates them from the right. zlarfg works on column vectors, so
    // tau and v are conjugated first.
    for (int i = mu - 1; i >= 0; --i) {
        const int order = nu + 1, rows = nu + i;
        fcomplex* alpha = AF + (nu + i) + static_cast<size_t>(nu + i) * ldaf;
        fcomplex* v = AF + (nu + i) + static_cast<size_t>(i) * ldaf;
        fcomplex tau = 0;
        zlarfg_(&order, alpha, v, &ldaf, &tau);
        tau = std::conj(tau);
        for (int k = 0; k < nu; ++k) v[static_cast<size_t>(k) * ldaf] = std::conj(v[static_cast<size_t>(k) * ldaf]);
        // Each reflector is applied to the first nu + i rows of AF and all nu rows of BF. It acts
        // on column nu + i together with columns i to i + nu - 1.
        zlatzm_("R", &rows, &order, v, &ldaf, &tau, AF + static_cast<size_t>(nu + i) * ldaf,
                AF + static_cast<size_t>(i) * ldaf, &ldaf, work, 1);
        zlatzm_("R", &nu, &order, v, &ldaf, &tau, BF + static_cast<size_t>(nu + i) * ldbf,
                BF + static_cast<size_t>(i) * ldbf, &ldbf, work, 1);
    }

    *z = vxCreateDoubleMatrix(nu, 1, vxCOMPLEX);
    if (nu > 0) {
        fcomplex* alpha = alloc<fcomplex>(nu);
        fcomplex* beta = alloc<fcomplex>(nu);
        int one = 1, lwork = -1;
        fcomplex w0 = 0;
        // The complex generalized eigenvalue query writes its size into the real part of w0. dwork
        // serves as the real workspace.
        zgegv_("N", "N", &nu, AF, &ldaf, BF, &ldbf, alpha, beta, nullptr, &one, nullptr, &one, &w0, &lwork, dwork,
               &info, 1, 1);
        lwork = std::max(1, static_cast<int>(w0.real()));
        fcomplex* zw = alloc<fcomplex>(lwork);
        info = 0;
        zgegv_("N", "N", &nu, AF, &ldaf, BF, &ldbf, alpha, beta, nullptr, &one, nullptr, &one, zw, &lwork, dwork,
               &info, 1, 1);
        if (info > 0) eigenvaluesFailed();
        for (int j = 0; j < nu; ++j) {
            // Each zero is alpha / beta, computed with the host's complex division rule above.
            const fcomplex q = complexQuotient(alpha[j], beta[j]);
            vxGetPr(*z)[j] = q.real();
            vxGetPi(*z)[j] = q.imag();
        }
        vxFree(zw);
        vxFree(beta);
        vxFree(alpha);
    }
    vxFree(S);
    vxFree(kronl);
    vxFree(infz);
    vxFree(dwork);
    vxFree(BF);
    vxFree(AF);
    vxFree(D);
    vxFree(C);
    vxFree(B);
    vxFree(A);
    // The returned rank is mu from the first reduction, not the second.
    return mu;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    // Two outputs at most; descriptor systems are accepted; a NaN tolerance is rejected.
    const Dims d = system_matrices::checkSystemMatrices(nlhs, nrhs, prhs, {2, false, false});
    const double tol = vxGetScalar(prhs[5]);
    // One integer work array, sized n + m + p + 1, serves whichever route runs.
    int* iwork = alloc<int>(static_cast<size_t>(d.n) + d.m + d.p + 1);
    vxArray* z = nullptr;
    int rank;
    if (!system_matrices::anyComplex(prhs, 5)) {
        rank = realZeros(prhs, d, tol, iwork, &z);
    } else {
        // Complex data is checked only after the real route has been ruled out, so a complex
        // descriptor system stops here.
        if (!vxIsEmpty(prhs[4]))
            xtnErrMsgIdAndTxt("control:InputArguments",
                              "NULLROOTS does not support complex-valued descriptor systems.");
        rank = complexZeros(prhs, d, tol, iwork, &z);
    }
    vxFreeImagIfZero(z);
    vxFree(iwork);
    plhs[0] = z;
    // The rank is created only when a second output is requested.
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(rank);
}
