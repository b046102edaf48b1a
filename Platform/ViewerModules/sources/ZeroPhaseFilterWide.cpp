// The display filters' inner loop compiled for AVX2 with fused multiply-add; ZeroPhaseFilter
// chooses it where the processor has both.
#include "ZeroPhaseSweep.h"

namespace ZeroPhaseWide {

const ZeroPhaseSweepFn *sweeps()
{
    static const ZeroPhaseSweepFn wide[] = {sweep<1>, sweep<2>, sweep<3>};
    return wide;
}

}  // namespace ZeroPhaseWide
