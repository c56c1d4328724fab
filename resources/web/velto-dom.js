// Page-side helpers of the app's own pages in side-panel web tabs; none yet.
