#include "engine/dynamics/Expander.h"

double expanderGainDb(double levelDb, const ExpanderParams& p) {
    // Written so that a NaN anywhere acts as "no reduction".
    const double r = p.ratio > 1.0 ? p.ratio - 1.0 : 0.0;
    if (r <= 0.0) return 0.0;
    const double k = p.kneeDb > 0.0 ? p.kneeDb : 0.0;
    const double d = p.thresholdDb - levelDb;  // positive below the threshold
    if (!(2.0 * d > -k)) return 0.0;           // above the knee
    double gr;
    if (k <= 0.0 || 2.0 * d >= k) {
        gr = d * r;
    } else {
        const double e = d + k * 0.5;
        gr = r * e * e / (2.0 * k);
    }
    const double range = p.rangeDb > 0.0 ? p.rangeDb : 0.0;
    return gr < range ? gr : range;
}
