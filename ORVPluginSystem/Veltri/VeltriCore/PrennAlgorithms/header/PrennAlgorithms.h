#pragma once
// Helpers of the seizure detector Prenn. They run on the caller's thread; only a
// SlidingPercentile keeps something between calls.
#include <QString>

#include <vector>

namespace PrennAlgorithms {

// The element at index percentileIndex(count, percent) of the values in ascending order; 0 for
// no values. Reorders `values`.
double percentile(std::vector<double> &values, double percent);
// min(count - 1, max(floor(count * percent / 100) - 1, 0)) for count >= 1.
long long percentileIndex(long long count, double percent);

// percentile() of the numbers in a window of rows that moves on from call to call: a row that
// is not a number holds no value. When the window's older rows are the newer rows of the last
// call's window (bit for bit, `shift` rows on), only the rows that left and entered change the
// values it keeps in order; otherwise they are sorted anew. The same value as percentile() of
// the window's numbers (of equal values, a zero may come with the other sign).
class SlidingPercentile
{
public:
    double update(const double *window, int rows, long long shift, double percent);
    void reset();

private:
    std::vector<double> m_window;  // the last call's rows
    std::vector<double> m_sorted;  // their numbers, ascending
};

// The electrode beside `name` on a chain numbered by its trailing digits: side 0 gives the
// number minus 1, side 1 the number plus 1 ("t3" -> "t2" / "t4"). Empty when the name has no
// trailing number, so it matches no channel.
QString neighbourElectrodeName(const QString &name, int side);

// The pattern amplitude limit at frequency `frequency`: the amplitude curve (amplitudes scaled by
// (level * ctrl[0] + ctrl[1]) / ctrl[2] and held between lower and upper, in single precision)
// interpolated over the frequency points in 0.1 Hz steps; 1000 outside the table. The caller
// guarantees frequencies.size() == amplitudes.size() == lower.size() == upper.size() and three
// ctrl values with ctrl[2] != 0.
double patternThreshold(double level, double frequency, const std::vector<double> &frequencies,
                        const std::vector<double> &amplitudes, const std::vector<double> &ctrl,
                        const std::vector<double> &lower, const std::vector<double> &upper);

// Local maxima above h at least d positions apart (1-based positions, in scan order); the first
// and the last position of x are never peaks.
std::vector<int> findPeaks(const std::vector<double> &x, int d, double h);
std::vector<int> findPeaks(const std::vector<int> &x, int d, int h);

// y[i] = x[i + 1] - x[i]; empty for fewer than two values.
std::vector<double> diff(const std::vector<double> &x);
// The permutation that sorts x ascending (equal values keep their order); x is sorted.
std::vector<int> sortWithIndex(std::vector<double> &x);

// The chewing rhythm in an envelope e sampled at fs: peaks above h at least dmin apart that lie
// after position round(E / ratio) (E the highest peak) and have a neighbour 0.25-1 s away,
// followed by a valley (a peak of E - e above E - h / 2) between tmin and tmax seconds later.
// Returns how many such peak-valley steps there are.
int countChewingPeaks(const std::vector<int> &e, double fs, double h, double ratio, int dmin,
                      double tmin, double tmax);

}  // namespace PrennAlgorithms
