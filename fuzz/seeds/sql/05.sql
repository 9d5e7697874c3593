  -- nothing
 /* here */ 