// Service start-up and shutdown; comes with its own change.
