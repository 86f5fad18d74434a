// Card access library frame.
