#pragma once
// Pure helper routines of the background-continuity module. They keep no state and run on the
// caller's thread; dense vectors are Eigen vectors.
#include <Eigen/Dense>

#include <vector>

// The tree of an average-linkage clustering of n items. A cluster is written as its item index
// 0 .. n-1 when it is a single item and as -(k + 1) when it is the cluster formed at merge k.
struct s_Linkage
{
    Eigen::VectorXi left;     // n - 1 merges: the two clusters joined at each step
    Eigen::VectorXi right;
    Eigen::VectorXd height;   // the mean distance at which they were joined
    Eigen::VectorXi items;    // 0 .. n - 1
    Eigen::VectorXi sizes;    // 1 for every item
    Eigen::VectorXi scratch;  // labels of the merges while the tree is cut
};

// One run of equal values: where it starts, how long it is and its value.
struct s_Run
{
    int start;
    int length;
    int value;
};

// floor(samplesPerCycle * seconds / secondsPerCycle).
int secondsToSamples(double seconds, int samplesPerCycle, double secondsPerCycle);

// Average linkage over the n(n - 1)/2 pairwise distances in pair order (0,1), (0,2), ...,
// (0,n-1), (1,2), ... The list is consumed (left changed). A list whose length is no such
// count, or n below 2, merges nothing.
void calc_linkage(s_Linkage &out, std::vector<double> &distances, int n);
// Cuts the tree above `cutoff`: one cluster plus one for every last merge higher than it.
void calc_clusters(s_Linkage &tree, double cutoff, Eigen::VectorXi &labels, int &clusterCount);
void assignClusterLabels(s_Linkage &tree, int clusterCount, Eigen::VectorXi &labels);

// Counts alternating half-waves of x at least minAmplitude (and peak / relativeDivisor) high
// and at least fs / maxFrequency samples long; fastSamples adds the lengths of counted ones no
// longer than fs / minFrequency.
void countHalfWaves(const Eigen::VectorXd &x, double fs, double minAmplitude, double minFrequency,
                    double relativeDivisor, double maxFrequency, int &count, int &fastSamples);

// Sorts the values (ascending); the middle value, the mean of the two middle ones, or 0 for none.
double median(std::vector<double> &values);

void runLengths(const Eigen::VectorXi &sequence, std::vector<s_Run> &out);
void runLengths(const std::vector<int> &sequence, std::vector<s_Run> &out);
