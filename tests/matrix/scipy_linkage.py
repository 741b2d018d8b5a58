# SciPy's average linkage of a condensed distance matrix, for the clustering test.
# Reads "n threshold" and the n(n-1)/2 distances (one per line, as Python floats) on standard input; prints
# the linkage rows "first second height size" (height as repr), then "leaves ...", then "clusters ..." (fcluster
# with the distance criterion, which joins at heights up to the threshold: the test gives it the largest double
# below its own threshold, under which clusters join strictly below it).
import sys

import numpy as np
from scipy.cluster.hierarchy import fcluster, leaves_list, linkage

words = sys.stdin.read().split()
n, threshold = int(words[0]), float(words[1])
distances = np.array([float(w) for w in words[2:]], dtype=float)
assert len(distances) == n * (n - 1) // 2
z = linkage(distances, method="average")
for first, second, height, size in z:
    print(int(first), int(second), repr(float(height)), int(size))
print("leaves", *leaves_list(z))
print("clusters", *fcluster(z, np.nextafter(threshold, 0.0), criterion="distance"))
